// The real program over real HTTP on 127.0.0.1 (inside a private network namespace).
#include "http_client.hpp"
#include "proxy_process.hpp"

#include "lumora_test/event_loop.hpp"

#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace lumora::proxy::test {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// `filmTime` is set as film.mp4's modification time. `filmDate` is what the tests expect in its
// Last-Modified header. `dayBefore` is one day earlier and makes "modified since" conditions true.
constexpr std::time_t filmTime = 1700000000;
constexpr const char* filmDate = "Tue, 14 Nov 2023 22:13:20 GMT";
constexpr const char* dayBefore = "Mon, 13 Nov 2023 22:13:20 GMT";

// The stream is a temporary, so it is flushed and closed by the end of the statement.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Byte i is 'a' + i % 26, so any slice shows its offset: bytes 0-1 are "ab" and bytes 26-27 are
// "ab" again.
std::string filmBytes()
{
    std::string bytes(5000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// One folder and one running program for the whole suite: the program keeps no state between
// requests, which the cases below rely on as a client would.
class HttpServing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps concurrent runs apart. `remove_all` clears what an earlier crashed
        // run left behind.
        root = fs::temp_directory_path() / ("proxy_vorn_http." + std::to_string(::getpid()));
        fs::remove_all(root);
        folder = root / "my videos";
        // These two files lie above the served folder, as targets for escape attempts. outside.mp4
        // is reachable only through the symlink linked.mp4, which the routing test expects to be
        // served.
        writeFile(root / "secret.txt", "secret\n");
        writeFile(root / "outside.mp4", "linked in\n");
        writeFile(folder / "My Movie.mp4", "hello movie");
        writeFile(folder / "film.mp4", filmBytes());
        writeFile(folder / "sub" / "clip.mp4", "clip\n");
        writeFile(folder / "site" / "index.html", "<p>index</p>\n");
        writeFile(folder / "empty.mp4", "");
        writeFile(folder / "UPPER.MP4", "upper");
        // The length is passed because the literal holds NUL bytes, where the `const char*`
        // constructor would stop.
        writeFile(folder / "sniff" / "mp4", std::string("\x00\x00\x00\x18"
                                                        "ftypmp42\x00\x00\x00\x00"
                                                        "mp42isom",
                                                        24));
        // This literal holds no NUL byte, so the plain constructor keeps it whole.
        writeFile(folder / "sniff" / "webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81");
        writeFile(folder / "sniff" / "avi", std::string("RIFF\x10\x00\x00\x00"
                                                        "AVI LIST",
                                                        16));
        writeFile(folder / "sniff" / "text", "just words\n");
        writeFile(folder / "sniff" / "binary", std::string("\x00\x01\x02\x03", 4));
        // These names hold characters that the listing must escape in both the URL and the HTML.
        writeFile(folder / "odd" / "a&b <c>.mp4", "amp");
        writeFile(folder / "odd" / "100% 'q'.mp4", "percent");
        writeFile(folder / "odd" / "colon:x.mp4", "colon");
        writeFile(folder / "odd" / "q?#.mp4", "query");
        // An empty folder that sorts last, to check the trailing "/" in listings.
        fs::create_directories(folder / "odd" / "zfolder");
        fs::create_symlink(root / "outside.mp4", folder / "linked.mp4");
        {
            // Large enough that a client who stops reading leaves it half sent.
            std::ofstream big(folder / "big.mp4", std::ios::binary);
            // Seeking to 64 MiB - 1 and writing one byte gives a file of exactly 64 MiB.
            big.seekp((64 << 20) - 1);
            big.put('x');
        }
        // Sets the access and modification times; the second entry is the modification time that
        // Last-Modified reports.
        timeval times[2] = {{filmTime, 0}, {filmTime, 0}};
        ::utimes((folder / "film.mp4").c_str(), times);

        port = freePort();
        // The folder is given with a trailing "/", and the prefix ends in "/".
        server = std::make_unique<ProxyProcess>(std::vector<std::string>{"-port=" + std::to_string(port),
                                                                         "-videoPath=" + folder.string() + "/",
                                                                         "-videoLocation=/abc/video/"},
                                                port);
    }

    static void TearDownTestSuite()
    {
        // The program is stopped before its folder is removed.
        server.reset();
        fs::remove_all(root);
    }

    // Each fetch opens a new connection.
    static HttpResponse fetch(const std::string& target, const Headers& headers = {})
    {
        return get(port, target, headers);
    }

    static inline fs::path root;
    static inline fs::path folder;
    static inline unsigned short port = 0;
    static inline std::unique_ptr<ProxyProcess> server;
};

TEST_F(HttpServing, RoutesAndMapsPathsIntoTheFolder)
{
    struct Case {
        std::string target;
        unsigned status;
        std::string body; // exact, unless empty
        std::string location; // for redirects
    };
    // Traces: "%2E%2E%2Fsecret.txt" decodes to "../secret.txt". It is cleaned to "/abc/secret.txt"
    // and answered with a redirect, not served, and that path lies outside the prefix, so it
    // answers 404. "index.html" redirects to its folder. A backslash or NUL, raw or encoded, gives
    // 400. A target in absolute form is served by its path alone.
    const Case cases[] = {
        {"/abc/video/My%20Movie.mp4", 200, "hello movie", ""},
        {"/abc/video/sub/clip.mp4", 200, "clip\n", ""},
        {"/abc/video/linked.mp4", 200, "linked in\n", ""},
        {"/abc/video/site/", 200, "<p>index</p>\n", ""},
        {"/abc/video", 301, "<a href=\"/abc/video/\">Moved Permanently</a>.\n\n", "/abc/video/"},
        {"/abc/video?t=5", 301, "", "/abc/video/?t=5"},
        {"/abc/video/../secret.txt", 301, "", "/abc/secret.txt"},
        {"/abc/video/%2e%2e/secret.txt", 301, "", "/abc/secret.txt"},
        {"/abc/video/%2E%2E%2Fsecret.txt", 301, "", "/abc/secret.txt"},
        {"/abc/video//etc/passwd", 301, "", "/abc/video/etc/passwd"},
        {"/abc/video/./film.mp4", 301, "", "/abc/video/film.mp4"},
        {"/abc/video/sub", 301, "", "/abc/video/sub/"},
        {"/abc/video/site/index.html", 301, "", "/abc/video/site/"},
        {"/abc/secret.txt", 404, "404 page not found\n", ""},
        {"/other/file.mp4", 404, "404 page not found\n", ""},
        {"/abc/video/missing.mp4", 404, "File not found\n", ""},
        {"/abc/video/etc/passwd", 404, "File not found\n", ""},
        {"/abc/video/film.mp4/inner", 404, "404 page not found\n", ""},
        {"/abc/video/..\\secret.txt", 400, "invalid URL path\n", ""},
        {"/abc/video/..%5Csecret.txt", 400, "invalid URL path\n", ""},
        {"/abc/video/sub%5C..%5C..%5Csecret.txt", 400, "invalid URL path\n", ""},
        {"/abc/video/film.mp4%00.txt", 400, "invalid URL path\n", ""},
        {"/abc/video/%00", 400, "invalid URL path\n", ""},
        // Names and paths longer than the system takes are simply not there; a target past
        // 8 KiB is refused before routing.
        {"/abc/video/" + std::string(300, 'n') + ".mp4", 404, "", ""},
        {"/abc/video/" + repeated("folder/", 600) + "x.mp4", 404, "", ""},
        {"/abc/video/" + std::string(9000, 'n'), 414, "", ""},
        {"http://elsewhere/abc/video/My%20Movie.mp4", 200, "hello movie", ""},
    };
    for (const auto& test : cases) {
        auto response = fetch(test.target);
        EXPECT_EQ(response.status, test.status) << test.target;
        if (!test.body.empty()) {
            EXPECT_EQ(response.body, test.body) << test.target;
        }
        if (!test.location.empty()) {
            EXPECT_EQ(response.header("Location"), test.location) << test.target;
        }
        // Error replies are plain text with "nosniff", so a browser will not treat them as HTML.
        if (test.status == 404 || test.status == 400) {
            EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8") << test.target;
            EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff") << test.target;
        }
    }
}

TEST_F(HttpServing, FilesCarryLengthRangesDateAndType)
{
    auto response = fetch("/abc/video/film.mp4");
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.body, filmBytes());
    EXPECT_EQ(response.header("Content-Length"), "5000");
    EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(response.header("Last-Modified"), filmDate);
    EXPECT_EQ(response.header("Content-Type"), "video/mp4");
    EXPECT_TRUE(response.has("Date"));

    // The sniff files have no extension, so their type comes from their first bytes. UPPER.MP4
    // checks that the extension match ignores case.
    const std::pair<const char*, const char*> types[] = {
        {"/abc/video/UPPER.MP4", "video/mp4"},
        {"/abc/video/site/index.html", nullptr},
        {"/abc/video/sniff/mp4", "video/mp4"},
        {"/abc/video/sniff/webm", "video/webm"},
        {"/abc/video/sniff/avi", "video/avi"},
        {"/abc/video/sniff/text", "text/plain; charset=utf-8"},
        {"/abc/video/sniff/binary", "application/octet-stream"},
    };
    for (const auto& [target, type] : types) {
        if (type) {
            EXPECT_EQ(fetch(target).header("Content-Type"), type) << target;
        }
    }
}

TEST_F(HttpServing, ByteRanges)
{
    const std::string film = filmBytes();
    struct Case {
        std::string range;
        unsigned status;
        std::string contentRange;
        std::uint64_t start, length;
    };
    // "bytes=0-4999,0-4999" is answered whole with 200. Malformed values such as "9-3" or "x"
    // answer 416 here. An unknown unit such as "lines" leaves the header unused, giving 200.
    const Case cases[] = {
        {"bytes=0-1023", 206, "bytes 0-1023/5000", 0, 1024},
        {"bytes=4990-", 206, "bytes 4990-4999/5000", 4990, 10},
        {"bytes=-10", 206, "bytes 4990-4999/5000", 4990, 10},
        {"bytes=4990-99999", 206, "bytes 4990-4999/5000", 4990, 10},
        {"bytes=0-4999,0-4999", 200, "", 0, 5000},
        {"bytes=5000-", 416, "bytes */5000", 0, 0},
        {"bytes=-0", 416, "bytes */5000", 0, 0},
        {"bytes=9-3", 416, "bytes */5000", 0, 0},
        {"bytes=x", 416, "bytes */5000", 0, 0},
        {"Bytes=0-1", 206, "bytes 0-1/5000", 0, 2},
        {"lines=1-2", 200, "", 0, 5000},
        {"bytes=0-" + std::string(40, '9'), 206, "bytes 0-4999/5000", 0, 5000},
        {"bytes=-" + std::string(31, '9'), 206, "bytes 0-4999/5000", 0, 5000},
        {"bytes=" + std::string(40, '9') + "-", 416, "bytes */5000", 0, 0},
    };
    for (const auto& test : cases) {
        auto response = fetch("/abc/video/film.mp4", {{"Range", test.range}});
        EXPECT_EQ(response.status, test.status) << test.range;
        EXPECT_EQ(response.header("Content-Range"), test.contentRange) << test.range;
        // A 2xx body must equal the slice at `start`; an error body starts with "invalid range".
        if (test.status < 300) {
            EXPECT_EQ(response.body, film.substr(test.start, test.length)) << test.range;
            EXPECT_EQ(response.header("Content-Length"), std::to_string(test.length)) << test.range;
        } else {
            EXPECT_TRUE(response.body.starts_with("invalid range")) << test.range;
        }
    }
    // No range of an empty file can be satisfied, its last bytes included.
    for (const char* range : {"bytes=0-10", "bytes=-5", "bytes=-5,0-1", "bytes=0-"}) {
        auto empty = fetch("/abc/video/empty.mp4", {{"Range", range}});
        EXPECT_EQ(empty.status, 416u) << range;
        EXPECT_EQ(empty.header("Content-Range"), "bytes */0") << range;
    }
    auto whole = fetch("/abc/video/empty.mp4");
    EXPECT_EQ(whole.status, 200u);
    EXPECT_EQ(whole.header("Content-Length"), "0");
}

TEST_F(HttpServing, SeveralRangesGiveAMultipartBody)
{
    const std::string film = filmBytes();
    // "-3" selects the last three bytes, 4997-4999.
    auto response = fetch("/abc/video/film.mp4", {{"Range", "bytes=0-9, 100-104,-3"}});
    ASSERT_EQ(response.status, 206u);
    const std::string type = response.header("Content-Type");
    const std::string marker = "multipart/byteranges; boundary=";
    ASSERT_TRUE(type.starts_with(marker)) << type;
    const std::string boundary = type.substr(marker.size());
    // Each part is "--boundary", a Content-Range line, a Content-Type line, a blank line, the
    // bytes and a CRLF. A closing "--boundary--" ends the body. The boundary is read from the
    // reply's Content-Type.
    const std::string expected =
        "--" + boundary + "\r\nContent-Range: bytes 0-9/5000\r\nContent-Type: video/mp4\r\n\r\n" + film.substr(0, 10)
        + "\r\n--" + boundary + "\r\nContent-Range: bytes 100-104/5000\r\nContent-Type: video/mp4\r\n\r\n"
        + film.substr(100, 5) + "\r\n--" + boundary
        + "\r\nContent-Range: bytes 4997-4999/5000\r\nContent-Type: video/mp4\r\n\r\n" + film.substr(4997, 3) + "\r\n--"
        + boundary + "--\r\n";
    EXPECT_EQ(response.body, expected);
    EXPECT_EQ(response.header("Content-Length"), std::to_string(expected.size()));
}

TEST_F(HttpServing, ConditionalRequests)
{
    struct Case {
        Headers headers;
        unsigned status;
        std::size_t bodySize;
    };
    // An unparsable If-Modified-Since is ignored. If-Match "*" passes, but a tag fails because
    // files carry none. A present If-Match overrides If-Unmodified-Since, which alone with
    // dayBefore gives 412. A present If-None-Match overrides If-Modified-Since. If-Range gives a
    // range only for the file's exact date.
    const Case cases[] = {
        {{{"If-Modified-Since", filmDate}}, 304, 0},
        {{{"If-Modified-Since", dayBefore}}, 200, 5000},
        {{{"If-Modified-Since", "not a date"}}, 200, 5000},
        {{{"If-Unmodified-Since", dayBefore}}, 412, 0},
        {{{"If-Unmodified-Since", filmDate}}, 200, 5000},
        {{{"If-Match", "*"}}, 200, 5000},
        {{{"If-Match", "\"some-tag\""}}, 412, 0},
        {{{"If-Match", "*"}, {"If-Unmodified-Since", dayBefore}}, 200, 5000},
        {{{"If-None-Match", "*"}}, 304, 0},
        {{{"If-None-Match", "\"some-tag\""}}, 200, 5000},
        {{{"If-None-Match", "\"some-tag\""}, {"If-Modified-Since", filmDate}}, 200, 5000},
        {{{"Range", "bytes=0-9"}, {"If-Range", filmDate}}, 206, 10},
        {{{"Range", "bytes=0-9"}, {"If-Range", dayBefore}}, 200, 5000},
        {{{"Range", "bytes=0-9"}, {"If-Range", "\"some-tag\""}}, 200, 5000},
    };
    for (const auto& test : cases) {
        auto response = fetch("/abc/video/film.mp4", test.headers);
        // Only the first header name is printed, which is enough to tell the cases apart.
        EXPECT_EQ(response.status, test.status) << test.headers.front().first;
        EXPECT_EQ(response.body.size(), test.bodySize) << test.headers.front().first;
        // A 304 carries Last-Modified but no Content-Length or Content-Type.
        if (test.status == 304) {
            EXPECT_FALSE(response.has("Content-Length"));
            EXPECT_FALSE(response.has("Content-Type"));
            EXPECT_EQ(response.header("Last-Modified"), filmDate);
        }
    }
}

TEST_F(HttpServing, HeadSendsTheHeadersOnly)
{
    HttpClient client(port);
    // `request` reads HEAD replies without a body, so this connection is reused below.
    auto head = client.request("HEAD", "/abc/video/film.mp4");
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("Content-Length"), "5000");
    EXPECT_EQ(head.header("Content-Type"), "video/mp4");
    EXPECT_TRUE(head.body.empty());
    // Had the body followed, this second answer on the same connection would not parse.
    auto missing = client.request("HEAD", "/abc/video/missing.mp4");
    EXPECT_EQ(missing.status, 404u);
    auto next = client.request("GET", "/abc/video/My%20Movie.mp4");
    EXPECT_EQ(next.body, "hello movie");
}

TEST_F(HttpServing, ListsFoldersWithEscapedNamesAndWorkingLinks)
{
    auto listing = fetch("/abc/video/odd/");
    EXPECT_EQ(listing.status, 200u);
    EXPECT_EQ(listing.header("Content-Type"), "text/html; charset=utf-8");
    // Entries sort by name, folders end in "/". Hrefs are percent-encoded and text is
    // HTML-escaped, with "'" as &#39;. The colon name gets "./" so the link is not read as a URL
    // with a scheme "colon:".
    EXPECT_EQ(listing.body, "<!doctype html>\n"
                            "<meta name=\"viewport\" content=\"width=device-width\">\n"
                            "<pre>\n"
                            "<a href=\"100%25%20%27q%27.mp4\">100% &#39;q&#39;.mp4</a>\n"
                            "<a href=\"a&amp;b%20%3Cc%3E.mp4\">a&amp;b &lt;c&gt;.mp4</a>\n"
                            "<a href=\"./colon:x.mp4\">colon:x.mp4</a>\n"
                            "<a href=\"q%3F%23.mp4\">q?#.mp4</a>\n"
                            "<a href=\"zfolder/\">zfolder/</a>\n"
                            "</pre>\n");
    const std::pair<const char*, const char*> links[] = {
        {"100%25%20%27q%27.mp4", "percent"},
        {"a&b%20%3Cc%3E.mp4", "amp"},
        {"./colon:x.mp4", "colon"},
        {"q%3F%23.mp4", "query"},
    };
    for (const auto& [link, body] : links) {
        // Resolved against the folder's URL as a browser does ("./x" is "x").
        std::string relative = std::string_view(link).starts_with("./") ? link + 2 : link;
        EXPECT_EQ(fetch("/abc/video/odd/" + relative).body, body) << link;
    }
    auto top = fetch("/abc/video/");
    EXPECT_NE(top.body.find("<a href=\"My%20Movie.mp4\">My Movie.mp4</a>\n"), std::string::npos);
    EXPECT_NE(top.body.find("<a href=\"sub/\">sub/</a>\n"), std::string::npos);
}

TEST_F(HttpServing, KeepsConnectionsAliveAndAnswersPipelinedRequests)
{
    HttpClient client(port);
    for (int i = 0; i < 3; ++i) {
        auto response = client.request("GET", "/abc/video/film.mp4", {{"Range", "bytes=0-1"}});
        EXPECT_EQ(response.body, "ab");
        EXPECT_FALSE(response.closed);
    }
    // Three requests in one write; replies must come back in order. The last asks to close, and
    // the read that follows must then see end of file.
    client.send("GET /abc/video/My%20Movie.mp4 HTTP/1.1\r\nHost: x\r\n\r\n"
                "GET /abc/video/missing.mp4 HTTP/1.1\r\nHost: x\r\n\r\n"
                "GET /abc/video/sub/clip.mp4 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(client.read().body, "hello movie");
    EXPECT_EQ(client.read().status, 404u);
    auto last = client.read();
    EXPECT_EQ(last.body, "clip\n");
    EXPECT_EQ(last.header("Connection"), "close");
    boost::system::error_code error;
    char byte;
    client.socket().read_some(boost::asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, boost::asio::error::eof);

    HttpClient old(port);
    // HTTP/1.0 with no keep-alive header, and no Host, which 1.0 does not require; the server
    // closes afterwards.
    auto response = old.exchange("GET /abc/video/sub/clip.mp4 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(response.body, "clip\n");
    EXPECT_TRUE(response.closed);

    // Thousands of requests sent at once, answered while more arrive: every one is answered.
    constexpr int floodSize = 20000;
    std::string flood;
    // Each request is a HEAD, so every reply is headers only and `read(true)` skips the body.
    for (int i = 0; i < floodSize; ++i) flood += "HEAD /abc/video/film.mp4 HTTP/1.1\r\nHost: x\r\n\r\n";
    HttpClient flooding(port);
    int answered = 0;
    {
        // Writing runs on its own thread while this one reads. If all requests were written first,
        // both sides' socket buffers could fill and each would wait on the other.
        std::jthread sender([&] {
            boost::system::error_code ignored; // a server gone shows in the answers
            boost::asio::write(flooding.socket(), boost::asio::buffer(flood), ignored);
        });
        // A read failure ends the loop. Closing the socket makes the sender's blocking write
        // return, so the jthread can be joined at the end of the block.
        try {
            while (answered < floodSize && flooding.read(true).status == 200) ++answered;
        } catch (const boost::system::system_error&) {
            flooding.socket().close(); // ends the sender's write
        }
    }
    EXPECT_EQ(answered, floodSize);
    // A fresh connection checks that the server still answers after the flood.
    EXPECT_EQ(get(port, "/abc/video/film.mp4", {{"Range", "bytes=0-1"}}).body, "ab");
}

TEST_F(HttpServing, MalformedRequestsGetBadRequestAndTheServerGoesOn)
{
    // A bad percent escape, HTTP/1.1 without Host, a target not starting with "/", and text that
    // is no request line. Each uses its own connection because the server closes after a 400.
    const char* requests[] = {
        "GET /abc/video/%zz HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /abc/video/film.mp4 HTTP/1.1\r\n\r\n",
        "GET abc HTTP/1.1\r\nHost: x\r\n\r\n",
        "NOT A REQUEST\r\n\r\n",
    };
    for (const char* raw : requests) {
        HttpClient client(port);
        auto response = client.exchange(raw);
        EXPECT_EQ(response.status, 400u) << raw;
        EXPECT_TRUE(response.body.starts_with("400 Bad Request")) << raw;
        EXPECT_TRUE(response.closed) << raw;
    }
    HttpClient client(port);
    // A 70,000-byte header line gives 431; then the server must still serve others.
    auto huge =
        client.exchange("GET /abc/video/ HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n");
    EXPECT_EQ(huge.status, 431u);
    EXPECT_EQ(fetch("/abc/video/My%20Movie.mp4").body, "hello movie");
}

TEST_F(HttpServing, AStalledClientDoesNotHoldUpTheOthers)
{
    // This client asks for 64 MiB and never reads: its reply stops once the socket buffers fill.
    HttpClient stalled(port);
    stalled.send("GET /abc/video/big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
    // The others start once its reply is under way: some of it has arrived, unread.
    const auto asked = std::chrono::steady_clock::now();
    int unread = 0;
    // FIONREAD counts bytes received but unread. The loop waits until the big reply has begun, or
    // until the scaled limit passes; a failing ioctl counts as none yet.
    while ((::ioctl(stalled.socket().native_handle(), FIONREAD, &unread) != 0 || unread == 0)
           && std::chrono::steady_clock::now() - asked < lumora_test::scaled(std::chrono::seconds(10)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(unread, 0) << "the stalled client's reply never started";

    const std::string film = filmBytes();
    std::atomic<int> good{0};
    // Run inside `async` so that the wait below bounds all 16 clients at once.
    auto work = std::async(std::launch::async, [&] {
        std::vector<std::thread> clients;
        clients.reserve(16);
        for (int c = 0; c < 16; ++c) {
            clients.emplace_back([&, c] {
                HttpClient client(port);
                for (int i = 0; i < 20; ++i) {
                    // Starts stay below 4000, so start + 99 is inside the 5000 bytes. For c=1,
                    // i=2: 97 + 62 = 159, asking for bytes 159-258.
                    int start = (c * 97 + i * 31) % 4000;
                    auto response = client.request(
                        "GET", "/abc/video/film.mp4",
                        {{"Range", "bytes=" + std::to_string(start) + "-" + std::to_string(start + 99)}});
                    if (response.status == 206 && response.body == film.substr(start, 100)) ++good;
                }
            });
        }
        for (auto& client : clients) client.join();
    });
    ASSERT_EQ(work.wait_for(lumora_test::scaled(std::chrono::seconds(30))), std::future_status::ready);
    // 16 clients × 20 requests = 320 good replies, all answered while the stalled reply stays
    // unread.
    EXPECT_EQ(good.load(), 16 * 20);
}

TEST_F(HttpServing, LogsEveryStepInWholeLines)
{
    HttpClient client(port);
    client.send("GET /abc/video/My%20Movie.mp4 HTTP/1.1\r\nHost: x\r\naccept: */*\r\nx-two: a\r\n"
                "X-Two: b c\r\nuser-agent: probe\r\n\r\n");
    client.read();
    fetch("/abc/video/nothing-here.mp4");
    // The last step's line may be written just after its answer.
    const auto asked = std::chrono::steady_clock::now();
    std::string log;
    // The error line may be written after the reply arrives, so the log is polled until it appears
    // or the time runs out.
    while ((log = server->log()).find("File not found: " + folder.string() + "/nothing-here.mp4\n") == std::string::npos
           && std::chrono::steady_clock::now() - asked < lumora_test::scaled(std::chrono::seconds(10)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Each log line starts with "YYYY/MM/DD HH:MM:SS ".
    const std::string prefix = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
    const std::string folderPath = folder.string();
    auto contains = [&](const std::string& pattern) {
        // Anchored to a line's start and end, so a pattern cannot match the middle of a line.
        return std::regex_search(log, std::regex("(^|\n)" + prefix + pattern + "\n"));
    };
    auto quoted = [](std::string text) {
        // Escapes regex metacharacters such as "." and "[", so paths and the header text match
        // literally.
        return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    };
    EXPECT_TRUE(contains(quoted("[Server] Running on http://localhost:" + std::to_string(port) + "/abc/video/")));
    // The steps of one request follow each other.
    const std::string file = folderPath + "/My Movie.mp4";
    // The three lines must be adjacent. The path is shown decoded, and headers appear as in
    // mapText, without Host.
    EXPECT_TRUE(contains(quoted("[Request] Method: GET, URL.Path: /abc/video/My Movie.mp4, Headers: "
                                "map[Accept:[*/*] User-Agent:[probe] X-Two:[a b c]]")
                         + "\n" + prefix
                         + quoted("[Processing] URL.Path: /abc/video/My Movie.mp4, Relative Path: My Movie.mp4, "
                                  "File Path: "
                                  + file)
                         + "\n" + prefix + quoted("[Serving] File: " + file)))
        << log;
    EXPECT_TRUE(contains(quoted("[Error] File not found: " + folderPath + "/nothing-here.mp4"))) << log;

    // Every line, however many clients logged at once, is one whole line.
    std::istringstream lines(log);
    std::string line;
    // Only the start is matched: std::regex recurses per character, and the log holds paths of
    // several KiB.
    const std::regex whole(prefix + R"(\[(Server|Request|Processing|Serving|Error)\] )");
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_search(line, whole, std::regex_constants::match_continuous)) << line.substr(0, 200);
    }
}

} // namespace
} // namespace lumora::proxy::test
