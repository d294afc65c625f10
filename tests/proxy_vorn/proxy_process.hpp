#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora::proxy::test {

// The child's open-file limit (RLIMIT_NOFILE); zeros leave the test's own.
struct ChildFileLimit {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
};

// The real proxy_vorn program started as a child process, its standard output and standard
// error going to files of a folder owned by the test.
class ProxyProcess {
public:
    struct Finished {
        int exitStatus = -1;
        std::string out;
        std::string err;
    };

    // Runs the program to its end (at most `seconds`) and returns what it printed.
    static Finished run(const std::vector<std::string>& arguments, int seconds = 10);

    using FileLimit = ChildFileLimit;

    // Starts it serving; waits until the port accepts connections.
    ProxyProcess(const std::vector<std::string>& arguments, unsigned short port, FileLimit fileLimit = {});
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;
    ~ProxyProcess();

    // What it has logged so far.
    std::string log() const;

    static std::string binary();
    int pid() const { return _pid; }

private:
    int _pid = -1;
    std::filesystem::path _folder;
};

// A port nobody listens on at the moment.
unsigned short freePort();

} // namespace lumora::proxy::test
