/*
 * Runs the proxy_vorn program as a child process whose standard output and error go to files in a
 * fresh temporary folder. run waits for the child to end within a scaled time bound, killing it
 * when the bound passes, and collects both files; a ProxyProcess object instead keeps the child
 * serving, its constructor returning once the given port accepts a connection and its destructor
 * stopping and reaping the child and deleting the folder. freePort lets the kernel pick an unused
 * loopback port for the child to listen on.
 */
#include "proxy_process.hpp"

#include "lumora_test/event_loop.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lumora::proxy::test {
namespace {

using namespace std::chrono_literals;

std::filesystem::path makeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "proxy_vorn_run.XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so afterwards pattern names the folder it created.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int spawn(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
          ProxyProcess::FileLimit fileLimit = {})
{
    std::vector<std::string> argv{ProxyProcess::binary()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Everything the child needs is made before fork(): a test may run threads meanwhile.
    std::vector<char*> raw;
    // raw points into the strings of argv, which the child's copy of memory still holds when execv
    // reads them.
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    const std::string outPath = folder / "out", errPath = folder / "err";
    int pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // Nothing else of the test (its client sockets above all) may live on in the program.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        // A hard limit of zero keeps the inherited limits; a refused limit exits with 126 and a
        // failed exec with 127, which run reports as the exit status.
        if (fileLimit.hard > 0) {
            rlimit limit{fileLimit.soft, fileLimit.hard};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        }
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

std::string ProxyProcess::binary()
{
    return PROXY_VORN_BINARY;
}

ProxyProcess::Finished ProxyProcess::run(const std::vector<std::string>& arguments, int seconds)
{
    auto folder = makeFolder();
    int pid = spawn(arguments, folder);
    Finished finished;
    auto deadline = std::chrono::steady_clock::now() + lumora_test::scaled(std::chrono::seconds(seconds));
    int status = 0;
    // WNOHANG lets the loop check the deadline every 10 ms instead of blocking on the child.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (WIFEXITED(status)) finished.exitStatus = WEXITSTATUS(status);
    finished.out = readAll(folder / "out");
    finished.err = readAll(folder / "err");
    std::filesystem::remove_all(folder);
    return finished;
}

ProxyProcess::ProxyProcess(const std::vector<std::string>& arguments, unsigned short port, FileLimit fileLimit)
    : _folder(makeFolder())
{
    _pid = spawn(arguments, _folder, fileLimit);
    boost::asio::io_context context;
    auto deadline = std::chrono::steady_clock::now() + lumora_test::scaled(10s);
    // Each attempt uses a new socket, closed at the end of its iteration, and retries every 10 ms
    // for up to a scaled 10 seconds.
    while (std::chrono::steady_clock::now() < deadline) {
        boost::asio::ip::tcp::socket socket(context);
        boost::system::error_code error;
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
        if (!error) return;
        int status = 0;
        // A child that already exited cannot start listening, so its error log goes into the
        // exception at once instead of waiting out the deadline.
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            throw std::runtime_error("proxy_vorn ended at start: " + log());
        }
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("proxy_vorn did not start listening: " + log());
}

ProxyProcess::~ProxyProcess()
{
    // SIGTERM asks the child to stop, and the blocking wait reaps it before its folder is deleted.
    if (_pid > 0) {
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }
    std::filesystem::remove_all(_folder);
}

std::string ProxyProcess::log() const
{
    return readAll(_folder / "err");
}

unsigned short freePort()
{
    boost::asio::io_context context;
    // Binding to port 0 makes the kernel choose a port; the acceptor closes on return, so the port
    // is only free, not held.
    boost::asio::ip::tcp::acceptor acceptor(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

} // namespace lumora::proxy::test
