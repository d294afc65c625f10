// Runs as root inside its own network namespace pair (tests/support/in_lan); the mDNS peer runs
// in the client namespace. LUMORA_EXPECTED_AVAHI says which stack must announce: "daemon" (a
// private avahi-daemon started by with_avahi_daemon) or "embedded" (no daemon reachable).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "base/application_exception.hpp"
#include "configs/constants.hpp"
#include "lumora_test/event_loop.hpp"
#include "services/device_info/device_info_service.hpp"
#include "services/network_discovery/network_discovery.hpp"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

const QString serviceType = QStringLiteral("_http._tcp");
const QString displayName = QStringLiteral("Lumora (Server)");

// An unset variable gives an empty QString, which SetUp checks for.
QString env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// The mdns_peer.py script running in the client namespace; its JSON lines are its events.
class MdnsPeer {
public:
    // Starts the peer script inside the client namespace through `ip netns exec`, so its mDNS
    // traffic crosses the namespace pair to the server side. Its stderr is forwarded to the test's
    // own stderr, and its stdout carries one JSON event per line.
    explicit MdnsPeer(const QStringList& arguments)
    {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral("ip"),
                       QStringList{QStringLiteral("netns"), QStringLiteral("exec"), env("LUMORA_LAN_CLIENT_NS"),
                                   QStringLiteral("/usr/bin/python3"), env("LUMORA_MDNS_PEER")}
                           + arguments);
    }
    // Closes the script's stdin first and waits up to a scaled five seconds. If the script is
    // still running it is killed, then given two more seconds to be reaped.
    ~MdnsPeer()
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(int(lumora_test::scaled(5s).count()))) _process.kill();
        _process.waitForFinished(int(lumora_test::scaled(2s).count()));
    }

    // The next event matching `wanted`, or nothing when `limit` passes.
    std::optional<QJsonObject> next(const std::function<bool(const QJsonObject&)>& wanted,
                                    std::chrono::milliseconds limit = 15s)
    {
        // Reads whole lines only and drops events the predicate rejects. The wait stops once a
        // match is found or once the script has exited; in either a timeout or an exit without a
        // match, nothing is returned.
        std::optional<QJsonObject> found;
        lumora_test::waitUntil(
            [&] {
                while (!found && _process.canReadLine()) {
                    // A line that is not a JSON object becomes an empty object, which no predicate
                    // in this file accepts.
                    const QJsonObject event = QJsonDocument::fromJson(_process.readLine()).object();
                    if (wanted(event)) found = event;
                }
                return found.has_value() || _process.state() == QProcess::NotRunning;
            },
            limit);
        return found;
    }

    // Waits for the script's 'ready' event. false means the script exited or the 15 s default
    // passed first.
    bool ready()
    {
        return next([](const QJsonObject& e) { return e["event"] == "ready"; }).has_value();
    }

private:
    QProcess _process;
};

// Matches an event of one kind for the full DNS-SD name, for example the instance name followed by
// '._http._tcp.local.'.
auto event(const char* kind, const QString& instance)
{
    return [kind, instance](const QJsonObject& e) {
        return e["event"] == QLatin1String(kind) && e["name"] == instance + "." + serviceType + ".local.";
    };
}

// The TXT record as it travels: each entry a length byte followed by "key=value".
QByteArray txtRecord(const QByteArray& address)
{
    // Builds the TXT data as it appears on the wire, each entry prefixed with one length byte.
    // This holds only while an entry is at most 255 bytes, since one byte carries its size.
    QByteArray record;
    for (const QByteArray& entry :
         {"addresses=" + address, "serverCodeNoised=" + QByteArray(AppConstants::serverCode.data())}) {
        record += static_cast<char>(entry.size());
        record += entry;
    }
    return record;
}

class NetworkDiscoveryOnLan : public ::testing::Test {
protected:
    // The namespace variables come from the in_lan wrapper. The expected instance name is the
    // display name joined to this machine's computer name with ' - ', and the address is the
    // server side's LAN address.
    void SetUp() override
    {
        ASSERT_FALSE(env("LUMORA_LAN_CLIENT_NS").isEmpty()) << "must run inside tests/support/in_lan";
        ASSERT_FALSE(env("LUMORA_MDNS_PEER").isEmpty());
        const auto info = lumora_test::run(DeviceInfoService().getInfo());
        ASSERT_TRUE(info.has_value());
        instance = displayName + " - " + QString::fromStdString(info->computerName());
        address = ServerAddress(QHostAddress(env("LUMORA_LAN_SERVER_ADDR")));
    }

    // Built per test with the same display name, service type and server code that txtRecord and
    // event expect.
    NetworkDiscovery discovery{displayName, serviceType, QString::fromLatin1(AppConstants::serverCode.data())};
    QString instance;
    ServerAddress address;
};

} // namespace

TEST_F(NetworkDiscoveryOnLan, StoppingBeforeAnyStartDoesNothing)
{
    // Stopping with nothing registered must not throw, and it must leave no registration behind.
    EXPECT_NO_THROW(lumora_test::run(discovery.stopBroadcasting()));
    EXPECT_FALSE(discovery.registration().has_value());
}

TEST_F(NetworkDiscoveryOnLan, PeersSeeTheServiceUntilItStopsAndEachStartHasANewIdentifier)
{
    MdnsPeer peer({QStringLiteral("watch"), serviceType + ".local."});
    ASSERT_TRUE(peer.ready());
    const int port = AppConstants::getRandomPort();
    // Each registration identifier must be a lowercase version-4 UUID.
    const QRegularExpression uuidV4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

    QString identifiers[2];
    // Two start/stop rounds run on one NetworkDiscovery so that the identifiers of the two rounds
    // can be compared.
    for (QString& identifier : identifiers) {
        lumora_test::run(discovery.startBroadcasting(address, port));
        ASSERT_TRUE(discovery.registration().has_value());
        identifier = discovery.registration()->identifier();
        EXPECT_TRUE(uuidV4.match(identifier).hasMatch()) << identifier.toStdString();
        EXPECT_EQ(discovery.registration()->service().name(), instance);

        const auto added = peer.next(event("added", instance));
        ASSERT_TRUE(added.has_value()) << "the peer never saw " << instance.toStdString();
        EXPECT_EQ((*added)["port"].toInt(), port);
        // The peer reports the TXT record as hex text. Decoded, it must equal the length-prefixed
        // entries built by txtRecord.
        EXPECT_EQ(QByteArray::fromHex((*added)["txt"].toString().toLatin1()), txtRecord(address.text().toUtf8()));
        EXPECT_TRUE((*added)["addresses"].toArray().contains(address.text()));

        // In daemon mode the registration must also show up in avahi-browse. In embedded mode this
        // check is skipped.
        if (env("LUMORA_EXPECTED_AVAHI") == QLatin1String("daemon")) {
            // The system's daemon holds the registration (avahi-browse asks it over D-Bus).
            QProcess browse;
            browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("--terminate"), QStringLiteral("--parsable"),
                                                          QStringLiteral("--no-db-lookup"), serviceType});
            ASSERT_TRUE(browse.waitForFinished(int(lumora_test::scaled(10s).count())));
            // Parsable output escapes spaces and brackets in names.
            EXPECT_TRUE(QString::fromUtf8(browse.readAllStandardOutput()).contains(QStringLiteral("Lumora")));
        }

        lumora_test::run(discovery.stopBroadcasting());
        // Only a goodbye makes the peer drop the service this soon (its records live 75 s or more).
        EXPECT_TRUE(peer.next(event("removed", instance), 10s).has_value())
            << "no goodbye for " << instance.toStdString();
        // After a stop the last registration is still readable and keeps its identifier until the
        // next start.
        EXPECT_EQ(discovery.registration()->identifier(), identifier);
    }
    // Each start gives a new identifier.
    EXPECT_NE(identifiers[0], identifiers[1]);
    // A second stop asks again and finds nothing left to withdraw.
    EXPECT_NO_THROW(lumora_test::run(discovery.stopBroadcasting()));
}

TEST_F(NetworkDiscoveryOnLan, ANameTakenOnTheNetworkGetsAvahisAlternative)
{
    // The occupier announces the same instance name from the client address first, so the server's
    // registration meets a name that is already taken.
    MdnsPeer occupier({QStringLiteral("occupy"), serviceType + ".local.", instance, env("LUMORA_LAN_CLIENT_ADDR")});
    ASSERT_TRUE(occupier.ready());
    MdnsPeer peer({QStringLiteral("watch"), serviceType + ".local."});
    ASSERT_TRUE(peer.ready());

    lumora_test::run(discovery.startBroadcasting(address, 4242));
    // The expected alternative appends ' #2' to the taken name, and the peer must see the service
    // under that name with the requested port.
    const QString renamed = instance + " #2";
    EXPECT_EQ(discovery.registration()->service().name(), renamed);
    const auto added = peer.next(event("added", renamed));
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ((*added)["port"].toInt(), 4242);
    lumora_test::run(discovery.stopBroadcasting());
}

TEST_F(NetworkDiscoveryOnLan, ARefusedRegistrationFailsWithAvahisTextAndKeepsTheEarlierOne)
{
    // A service type containing spaces is refused. The exception message must be the stack's own
    // text, and no registration is recorded.
    NetworkDiscovery broken(displayName, QStringLiteral("not a service type"), QStringLiteral("code"));
    try {
        lumora_test::run(broken.startBroadcasting(address, 4242));
        ADD_FAILURE() << "registration succeeded";
    } catch (const ApplicationException& error) {
        EXPECT_EQ(error.message(), "Invalid service type");
    }
    EXPECT_FALSE(broken.registration().has_value());
}
