/*
 * Checks how the TV media server starts when the process has no descriptors to spare, and when its
 * module path is missing, relative or not a loadable module. The first test fills the descriptor
 * table with DescriptorFlood and asks the server to follow the LAN address. It expects a starting
 * status with a reason, then a visible status once the descriptors are freed, and never a failed
 * one. It then fetches the device description from the status URL and checks it against the
 * identity file in the state folder. Both tests need LUMORA_LAN_SERVER_ADDR set and assert on it
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include "lumora_test/event_loop.hpp"
#include "services/media_server/tv_media_server.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Takes every descriptor the process may open, as a flood of connections arriving while serving
// starts does, until released.
class DescriptorFlood {
public:
    // The soft limit is lowered to at most 1024 before the table is filled, so the loop needs a
    // bounded number of opens. For example, a soft limit of 524288 becomes 1024, and 256 stays
    // 256. The original limit is saved so the destructor can restore it.
    DescriptorFlood()
    {
        ::getrlimit(RLIMIT_NOFILE, &_saved);
        rlimit lowered = _saved;
        lowered.rlim_cur = std::min<rlim_t>(_saved.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        // Opens /dev/null until open fails, which happens once every allowed descriptor is in use.
        // O_CLOEXEC keeps the held descriptors out of any child the server starts.
        for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            _held.push_back(descriptor);
    }
    ~DescriptorFlood()
    {
        release();
        ::setrlimit(RLIMIT_NOFILE, &_saved);
    }
    // Copying is deleted because two copies would close the same descriptor numbers twice.
    DescriptorFlood(const DescriptorFlood&) = delete;
    DescriptorFlood& operator=(const DescriptorFlood&) = delete;

    void release()
    {
        for (const int descriptor : _held) ::close(descriptor);
        // Clearing the list makes a second release close nothing. Without it, the destructor would
        // close numbers that other code may have reused by then.
        _held.clear();
    }

private:
    rlimit _saved{};
    std::vector<int> _held;
};

// Blocks until the reply finishes or lumora_test::waitUntil gives up. It returns an empty array on
// a timeout or any network error, so callers' contains checks fail instead of reading a bad reply.
QByteArray fetch(const std::string& url)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(QString::fromStdString(url)))));
    if (!lumora_test::waitUntil([&] { return reply->isFinished(); })) return {};
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

// A start that finds no descriptor to spare waits, says so, and serves once they are back; the
// device it then makes is the one the stored identity names.
TEST(TvMediaServerStart, OutOfDescriptorsItWaitsAndStartsOnceTheyAreBack)
{
    const QString address = qEnvironmentVariable("LUMORA_LAN_SERVER_ADDR");
    ASSERT_FALSE(address.isEmpty()) << "runs inside tests/support/in_lan";
    QTemporaryDir state;
    // The state folder is a fresh temporary directory, and the identity file is read back from it
    // later.
    TvMediaServer server([folder = state.path().toStdString()] { return folder; }, true, LUMORA_TV_MODULE);
    std::vector<TvMediaServer::Status> seen;
    // Every status is recorded so the test can later prove that no failed status was shown while
    // the server waited.
    server.listen([&](const TvMediaServer::Status& status) { seen.push_back(status); });

    // The flood exists before follow, so the start finds no descriptor free.
    auto flood = std::make_unique<DescriptorFlood>();
    server.follow(true, QHostAddress(address));
    const bool waited = lumora_test::waitUntil([&] {
        return server.status().visibility == TvMediaServer::Visibility::starting && !server.status().reason.empty();
    });
    // The flood is released right after the wait, whatever its outcome. The next wait then checks
    // that the server starts on its own, with no further call.
    flood.reset();
    ASSERT_TRUE(waited) << "no word of the wait; last reason: " << server.status().reason;

    ASSERT_TRUE(
        lumora_test::waitUntil([&] { return server.status().visibility == TvMediaServer::Visibility::visible; }, 20s))
        << "never started; last reason: " << server.status().reason;
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const TvMediaServer::Status& status) {
        return status.visibility == TvMediaServer::Visibility::failed;
    })) << "shown as failed meanwhile";
    const QByteArray description = fetch(server.status().url);
    EXPECT_TRUE(description.contains("<friendlyName>" + QByteArray::fromStdString(server.status().friendlyName)))
        << description.toStdString();
    // The UDN in the served description must equal the trimmed contents of tv-media-server-udn in
    // the state folder.
    QFile identity(state.filePath(QStringLiteral("tv-media-server-udn")));
    ASSERT_TRUE(identity.open(QIODevice::ReadOnly));
    EXPECT_TRUE(description.contains("<UDN>" + identity.readAll().trimmed() + "</UDN>"));

    server.follow(false, std::nullopt);
    // Turning the server off is checked without waiting: the status must read off as soon as
    // follow returns.
    EXPECT_EQ(server.status().visibility, TvMediaServer::Visibility::off);
}

// Without its module the server cannot be seen by TVs, and says why; the module is only ever
// loaded from the absolute path given, never searched for.
TEST(TvMediaServerStart, WithoutItsModuleItSaysWhyTvsCannotSeeIt)
{
    const QString address = qEnvironmentVariable("LUMORA_LAN_SERVER_ADDR");
    ASSERT_FALSE(address.isEmpty()) << "runs inside tests/support/in_lan";
    QTemporaryDir state;
    QFile notModule(state.filePath(QStringLiteral("text.so")));
    ASSERT_TRUE(notModule.open(QIODevice::WriteOnly) && notModule.write("not a module") > 0);
    notModule.close();
    struct Case {
        std::string path;
        std::string reason;
    };
    // The cases are an absolute path to a file that does not exist, a bare relative name, and an
    // existing file holding plain text. Each case expects its own phrase in the reason.
    const Case cases[] = {
        {state.filePath(QStringLiteral("lumora_tv_media_server.so")).toStdString(), "is missing"},
        {"lumora_tv_media_server.so", "is not absolute"},
        {notModule.fileName().toStdString(), "cannot be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh server for each case, so no earlier failure carries over.
        TvMediaServer server([folder = state.path().toStdString()] { return folder; }, true, c.path);
        server.follow(true, QHostAddress(address));
        ASSERT_TRUE(
            lumora_test::waitUntil([&] { return server.status().visibility == TvMediaServer::Visibility::failed; }));
        EXPECT_NE(server.status().reason.find(c.reason), std::string::npos) << server.status().reason;
    }
}

} // namespace
} // namespace lumora
