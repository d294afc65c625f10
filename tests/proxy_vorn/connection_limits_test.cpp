// How long the real program keeps a connection that does nothing useful (a request head that
// never ends, an idle keep-alive connection, a reader that stopped), while a paused reader
// still gets its bytes; and how it behaves at its open-file limit.
#include "http_client.hpp"
#include "proxy_process.hpp"

#include "lumora_test/event_loop.hpp"
#include "lumora_test/http_text.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumora::proxy::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint64_t bigSize = 64 << 20;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A plain TCP connection to 127.0.0.1 whose reads wait a bounded time, so that a test sees
// whether and when the server ends it.
class Peer {
public:
    struct Received {
        std::string bytes;
        bool closed = false; // end of stream or reset
    };

    explicit Peer(unsigned short port) : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to the proxy");
        }
    }
    Peer(Peer&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer()
    {
        if (_fd >= 0) ::close(_fd);
    }

    // False once the server has ended the connection.
    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t sent = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // What arrives within `wait`, at most `limit` bytes; returns early when the server closes.
    Received receive(std::chrono::milliseconds wait, std::size_t limit = SIZE_MAX)
    {
        Received received;
        const auto deadline = Clock::now() + wait;
        std::vector<char> buffer(1 << 16);
        while (received.bytes.size() < limit) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{_fd, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) break;
            ssize_t length = ::recv(_fd, buffer.data(), std::min(buffer.size(), limit - received.bytes.size()), 0);
            if (length <= 0) {
                received.closed = true;
                break;
            }
            received.bytes.append(buffer.data(), static_cast<std::size_t>(length));
        }
        return received;
    }

    unsigned short localPort() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }

private:
    int _fd;
};

// The kernel's state ("01" established, ...) of the server's end of a connection from
// `clientPort`; "" once that end is gone. Read without touching the client's end, whose reads
// would let a stalled reply go on.
std::string serverEndState(unsigned short serverPort, unsigned short clientPort)
{
    for (const char* table : {"/proc/net/tcp6", "/proc/net/tcp"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            auto portOf = [](const std::string& address) {
                return static_cast<unsigned short>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
            };
            if (portOf(local) == serverPort && portOf(remote) == clientPort) return state;
        }
    }
    return "";
}

// Processor time the process has used, in clock ticks.
long cpuTicks(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return user + system;
}

using lumora_test::bodyOf;

constexpr double headSeconds = 1, idleSeconds = 2, sendSeconds = 4;

class ConnectionTimeouts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = fs::temp_directory_path() / ("proxy_vorn_timeouts." + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "small.mp4") << "small";
        {
            std::ofstream big(folder / "big.mp4", std::ios::binary);
            big.seekp(bigSize - 1);
            big.put('x');
        }
        port = freePort();
        server = std::make_unique<ProxyProcess>(
            std::vector<std::string>{"-port=" + std::to_string(port), "-videoPath=" + folder.string(),
                                     "-videoLocation=/v/", "-headTimeout=1", "-idleTimeout=2", "-sendTimeout=4"},
            port);
    }

    static void TearDownTestSuite()
    {
        server.reset();
        fs::remove_all(folder);
    }

    static inline fs::path folder;
    static inline unsigned short port = 0;
    static inline std::unique_ptr<ProxyProcess> server;
};

TEST_F(ConnectionTimeouts, RequestsThatNeverFinishAreDropped)
{
    struct Case {
        const char* name;
        std::string start; // sent at once
        std::string drip; // then sent every 200 ms, for ever
    };
    const Case cases[] = {
        {"silent", "", ""},
        {"endless head", "GET /v/small.mp4 HTTP/1.1\r\n", "X-Slow: 1\r\n"},
        {"unfinished body", "POST /v/small.mp4 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", "a"},
        {"second request unfinished", "GET /v/small.mp4 HTTP/1.1\r\nHost: x\r\n\r\nGET /v/", "a"},
    };
    for (const auto& test : cases) {
        const auto start = Clock::now();
        Peer peer(port);
        peer.send(test.start);
        std::string received;
        bool closed = false;
        while (!closed && Clock::now() - start < lumora_test::scaled(20s)) {
            auto part = peer.receive(200ms);
            received += part.bytes;
            closed = part.closed || (!test.drip.empty() && !peer.send(test.drip));
        }
        const double elapsed = secondsSince(start);
        EXPECT_TRUE(closed) << test.name;
        EXPECT_GE(elapsed, headSeconds) << test.name;
        EXPECT_EQ(bodyOf(received), test.name == std::string("second request unfinished") ? "small" : "") << test.name;
    }
}

TEST_F(ConnectionTimeouts, AnIdleKeptAliveConnectionIsClosedAfterItsIdleTime)
{
    HttpClient client(port);
    // Asked twice in a row, the connection waits for the next request with a read under way;
    // the pause below drops it for a bare wait, which the next request ends.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(client.request("GET", "/v/small.mp4").body, "small");
    // Idle for less than its limit, but longer than a request head may take: still open.
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds * 0.75));
    // The proxy's idle time starts once it has sent the reply, which the client may read a moment
    // before or after that: only the time before the request is a bound on it.
    const auto idleSince = Clock::now();
    EXPECT_EQ(client.request("GET", "/v/small.mp4").body, "small");

    pollfd ready{client.socket().native_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, int(lumora_test::scaled(20s).count())), 1);
    char byte;
    EXPECT_EQ(::recv(ready.fd, &byte, 1, 0), 0);
    EXPECT_GE(secondsSince(idleSince), idleSeconds);
}

TEST_F(ConnectionTimeouts, AStalledReaderIsDroppedAndAPausedOneGetsItsBytes)
{
    const std::string request = "GET /v/big.mp4 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

    // Reads a little, then nothing for half the send limit (longer than the head and idle limits).
    Peer paused(port);
    paused.send(request);
    auto first = paused.receive(lumora_test::scaled(10s), 1 << 20);
    std::this_thread::sleep_for(std::chrono::duration<double>(sendSeconds / 2));
    EXPECT_EQ(serverEndState(port, paused.localPort()), "01");
    auto rest = paused.receive(lumora_test::scaled(60s));
    EXPECT_TRUE(rest.closed);
    const std::string body = bodyOf(first.bytes + rest.bytes);
    EXPECT_EQ(body.size(), bigSize);
    EXPECT_EQ(body.back(), 'x');

    // Reads nothing at all: its reply stops once the socket buffers are full, and its connection
    // ends a send limit later.
    const auto start = Clock::now();
    Peer stalled(port);
    stalled.send(request);
    const unsigned short clientPort = stalled.localPort();
    while (serverEndState(port, clientPort) == "01" && Clock::now() - start < lumora_test::scaled(30s)) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(serverEndState(port, clientPort), "01");
    EXPECT_GE(secondsSince(start), sendSeconds);
    auto drained = stalled.receive(lumora_test::scaled(30s));
    EXPECT_TRUE(drained.closed);
    EXPECT_LT(drained.bytes.size(), bigSize);
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne)
{
    const fs::path folder = fs::temp_directory_path();
    const unsigned short port = freePort();
    ProxyProcess server({"-port=" + std::to_string(port), "-videoPath=" + folder.string(), "-videoLocation=/v/"}, port,
                        {.soft = 64, .hard = 4096});
    std::ifstream limits("/proc/" + std::to_string(server.pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line) && !line.starts_with("Max open files")) {}
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "4096");
    EXPECT_EQ(hard, "4096");
}

// More silent connections than it has descriptors: it waits without spinning, drops them as
// their time runs out, and then serves a client that came after them all.
TEST(DescriptorLimit, AtItsLimitItWaitsQuietlyAndRecovers)
{
    const fs::path folder = fs::temp_directory_path() / ("proxy_vorn_limit." + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "small.mp4") << "small";
    const unsigned short port = freePort();
    ProxyProcess server(
        {"-port=" + std::to_string(port), "-videoPath=" + folder.string(), "-videoLocation=/v/", "-headTimeout=1"},
        port, {.soft = 64, .hard = 64});

    std::vector<Peer> held;
    for (int i = 0; i < 100; ++i) held.emplace_back(port);
    // At its limit once every descriptor it may open is open.
    const auto openDescriptors = [&server] {
        const auto fds = fs::path("/proc") / std::to_string(server.pid()) / "fd";
        return std::distance(fs::directory_iterator(fds), fs::directory_iterator());
    };
    const auto asked = Clock::now();
    bool full = false;
    while (!(full = openDescriptors() >= 64) && Clock::now() - asked < lumora_test::scaled(10s))
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(full) << openDescriptors() << " descriptors open";
    // Spinning takes a whole processor; waiting, next to nothing. However long the pause really
    // lasted, a quarter of it is the bound.
    const long ticksBefore = cpuTicks(server.pid());
    const auto paused = Clock::now();
    std::this_thread::sleep_for(1s);
    const long ticks = cpuTicks(server.pid()) - ticksBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - paused).count();
    EXPECT_LT(double(ticks), double(::sysconf(_SC_CLK_TCK)) * seconds / 4) << "processor ticks in " << seconds << " s";

    Peer fresh(port);
    fresh.send("GET /v/small.mp4 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    auto response = fresh.receive(lumora_test::scaled(30s));
    EXPECT_TRUE(response.closed);
    EXPECT_TRUE(response.bytes.starts_with("HTTP/1.1 200 OK\r\n")) << response.bytes;
    EXPECT_EQ(bodyOf(response.bytes), "small");
    fs::remove_all(folder);
}

} // namespace
} // namespace lumora::proxy::test
