// The program's command line: exit statuses and exact output.
#include "http_client.hpp"
#include "proxy_process.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <filesystem>
#include <fstream>
#include <regex>

namespace lumora::proxy::test {
namespace {

// Printed on stdout, with status 1, when an option the proxy needs is missing or empty, or when a
// stray argument comes first.
const std::string usage = "Usage example:\n"
                          "  proxy_vorn --port=8080 --videoPath=\"/path/with spaces\" --videoLocation=\"/video\"\n";

// The help text, on stderr: it starts with the binary's path as ProxyProcess::binary gives it and
// lists the three options in alphabetical order.
std::string optionList()
{
    return "Usage of " + ProxyProcess::binary()
           + ":\n"
             "  -port string\n"
             "    \tPort number to run the server\n"
             "  -videoLocation string\n"
             "    \tLocation (URL prefix) for videos\n"
             "  -videoPath string\n"
             "    \tPath to the video directory (can contain spaces)\n";
}

// The log's lines with their date-and-time prefixes checked and removed.
std::string withoutTimes(const std::string& log)
{
    // Matches a date, a time and one space, either at the start of the text or just after a
    // newline; "$1" keeps that newline, so only the prefix goes.
    static const std::regex prefix(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
    return std::regex_replace(log, prefix, "$1");
}

TEST(CommandLine, ExitStatusesAndOutput)
{
    // This folder exists, so the cases that use it fail only for the option they leave out.
    const std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    // Help exits with 0, bad flags with 2 and the full help text, and a missing option or a
    // failure to start with 1.
    const Case cases[] = {
        {{}, 1, usage, ""},
        {{"-port=8080", "-videoPath=" + folder}, 1, usage, ""},
        {{"-port=8080", "-videoPath=" + folder, "-videoLocation="}, 1, usage, ""},
        {{"extra", "-port=8080"}, 1, usage, ""},
        {{"-h"}, 0, "", optionList()},
        {{"-help"}, 0, "", optionList()},
        {{"--help"}, 0, "", optionList()},
        {{"-bogus=1"}, 2, "", "flag provided but not defined: -bogus\n" + optionList()},
        {{"-port=1", "--videoRoot", "x"}, 2, "", "flag provided but not defined: -videoRoot\n" + optionList()},
        {{"-port"}, 2, "", "flag needs an argument: -port\n" + optionList()},
        {{"---port=1"}, 2, "", "bad flag syntax: ---port=1\n" + optionList()},
        {{"-=1"}, 2, "", "bad flag syntax: -=1\n" + optionList()},
        // The time limits are for operators and tests; the option list leaves them out.
        {{"-headTimeout=soon"}, 2, "", "invalid value \"soon\" for flag -headTimeout: parse error\n" + optionList()},
        {{"-idleTimeout", "0"}, 2, "", "invalid value \"0\" for flag -idleTimeout: parse error\n" + optionList()},
        {{"--sendTimeout=-3"}, 2, "", "invalid value \"-3\" for flag -sendTimeout: parse error\n" + optionList()},
        {{"-sendTimeout=1e999"}, 2, "", "invalid value \"1e999\" for flag -sendTimeout: parse error\n" + optionList()},
        {{"-port=8080", "-videoPath=/no/such/folder", "-videoLocation=/v/"},
         1,
         "",
         "[Error] Video path does not exist: /no/such/folder\n"},
        {{"-port", "abc", "-videoPath", folder, "-videoLocation", "/v/"},
         1,
         "",
         "[Server] Running on http://localhost:abc/v/\n"
         "[Error] Failed to start server: listen tcp: lookup tcp/abc: unknown port\n"},
        {{"--port=99999", "--videoPath=" + folder, "--videoLocation=/v/"},
         1,
         "",
         "[Server] Running on http://localhost:99999/v/\n"
         "[Error] Failed to start server: listen tcp: address 99999: invalid port\n"},
    };
    for (const auto& test : cases) {
        auto finished = ProxyProcess::run(test.arguments);
        // The first argument labels a failing case, or "(none)" when there are none.
        std::string shown = test.arguments.empty() ? "(none)" : test.arguments.front();
        EXPECT_EQ(finished.exitStatus, test.status) << shown;
        EXPECT_EQ(finished.out, test.out) << shown;
        EXPECT_EQ(withoutTimes(finished.err), test.err) << shown;
    }
}

TEST(CommandLine, ATakenPortIsReportedAfterTheRunningLine)
{
    boost::asio::io_context context;
    // Binding to port 0 lets the kernel pick a free port, and the acceptor keeps it bound while
    // the proxy tries to listen there too.
    boost::asio::ip::tcp::acceptor holder(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string port = std::to_string(holder.local_endpoint().port());
    auto finished = ProxyProcess::run({"-port=" + port, "-videoPath=/tmp", "-videoLocation=/abc/video/"});
    EXPECT_EQ(finished.exitStatus, 1);
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(withoutTimes(finished.err), "[Server] Running on http://localhost:" + port
                                              + "/abc/video/\n"
                                                "[Error] Failed to start server: listen tcp :"
                                              + port + ": bind: address already in use\n");
}

TEST(CommandLine, OptionFormsAndAFolderWithBlanks)
{
    // A folder and a file whose names contain blanks test both a videoPath with spaces and the %20
    // in the URL.
    const auto folder = std::filesystem::temp_directory_path() / "proxy vorn folder with blanks";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a b.mp4") << "blank";
    const unsigned short port = freePort();
    {
        ProxyProcess server(
            {"--port", std::to_string(port), "-videoPath", folder.string(), "--videoLocation=/v/", "--", "-ignored"},
            port);
        EXPECT_EQ(get(port, "/v/a%20b.mp4").body, "blank");
        EXPECT_EQ(get(port, "/v/").status, 200u);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace lumora::proxy::test
