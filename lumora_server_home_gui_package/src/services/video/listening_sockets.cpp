#include "services/video/listening_sockets.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace lumora {

namespace {

constexpr const char* listenState = "0A";

// The inodes of the sockets in one of the kernel's TCP tables ("tcp", "tcp6") of the process's
// network namespace that listen on the port.
void collectListening(const std::string& table, std::uint16_t port, std::set<std::string>& inodes)
{
    std::ifstream file(table);
    std::string line;
    std::getline(file, line); // column titles
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state != listenState) continue;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos) continue;
        try {
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
        } catch (const std::exception&) {
        }
    }
}

} // namespace

bool ListeningSockets::heldBy(std::int64_t pid, std::uint16_t port)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::set<std::string> listening;
    collectListening(process + "/net/tcp", port, listening);
    collectListening(process + "/net/tcp6", port, listening);
    if (listening.empty()) return false;

    // A listener on the port may be someone else's: only the process's own descriptors count.
    std::error_code error;
    for (std::filesystem::directory_iterator fd(process + "/fd", error), end; !error && fd != end;
         fd.increment(error)) {
        const std::string target = std::filesystem::read_symlink(fd->path(), error).string();
        if (error) {
            error.clear();
            continue;
        }
        if (target.rfind("socket:[", 0) == 0 && target.back() == ']'
            && listening.count(target.substr(8, target.size() - 9)))
            return true;
    }
    return false;
}

} // namespace lumora
