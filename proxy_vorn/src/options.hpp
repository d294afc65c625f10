#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace lumora::proxy {

// The program's three settings, read from its command line. An option is written -name=value,
// --name=value or -name value; reading stops at "--" or at the first argument that is not an
// option; a later option of the same name wins.
// The connection time limits are options too, in seconds (fractions allowed), left out of the
// option list: they are for operators and tests, the app never passes them.
class Options {
public:
    struct Outcome;

    std::string port;
    std::string videoPath;
    std::string videoLocation;

    // -headTimeout: from a connection's start, or from the first byte of a later request, until
    // its request (head and body) is read.
    std::chrono::milliseconds headTimeout{std::chrono::seconds(30)};
    // -idleTimeout: a kept-alive connection waiting for its next request.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(75)};
    // -sendTimeout: a reply that the client takes no byte of (a paused player reads nothing).
    std::chrono::milliseconds sendTimeout{std::chrono::minutes(5)};

    bool anyEmpty() const { return port.empty() || videoPath.empty() || videoLocation.empty(); }

    // `arguments` excludes the program's own name, which only the option list shows.
    static Outcome parse(const std::string& programName, const std::vector<std::string>& arguments);

    // "Usage of NAME:" and one entry per option with its help text, in name order.
    static std::string optionList(const std::string& programName);

    // The two lines printed on standard output when an option is empty.
    static const char* const usageExample;
};

struct Options::Outcome {
    Options options;
    // Set when the program must end at once: -h / -help (0) or an option error (2).
    bool finished = false;
    int exitStatus = 0;
    std::string errorText; // for standard error: the parser's message (if any) and the option list
};

} // namespace lumora::proxy
