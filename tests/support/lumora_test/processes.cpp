/*
 * Reads Linux /proc to tell whether a process has ended or been reaped and which descriptors it
 * holds, and runs shell commands as test steps. Each query reads /proc afresh, so its answer holds
 * only for the moment of the call.
 */
#include "lumora_test/processes.hpp"

#include <cstdlib>
#include <fstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace lumora_test {

namespace {

std::string procPath(pid_t pid, const char* entry = "")
{
    return "/proc/" + std::to_string(pid) + entry;
}

} // namespace

bool processEnded(pid_t pid)
{
    std::ifstream stat(procPath(pid, "/stat"));
    std::string line;
    // No readable stat file means no such process, which counts as ended.
    if (!std::getline(stat, line)) return true;
    // The state follows the command name, which is in parentheses and may hold anything.
    const auto state = line.rfind(") ");
    return state != std::string::npos && line[state + 2] == 'Z';
}

bool processReaped(pid_t pid)
{
    struct stat status {};
    return ::stat(procPath(pid).c_str(), &status) != 0;
}

std::map<int, std::string> openDescriptors(pid_t pid)
{
    std::map<int, std::string> open;
    const std::string folder = procPath(pid, "/fd");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return open;
    // Only a listing of this very process shows the listing's own descriptor.
    const int own = pid == ::getpid() ? ::dirfd(dir) : -1;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        // The listing's own descriptor is no descriptor of the code under test.
        if (fd == own) continue;
        char target[256];
        const ssize_t length = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target);
        // readlink does not end the text with a zero, so its length builds the string. A
        // descriptor closed during the listing fails here and is left out.
        if (length > 0) open[fd] = std::string(target, static_cast<std::size_t>(length));
    }
    ::closedir(dir);
    return open;
}

std::size_t openDescriptorCount()
{
    return openDescriptors(::getpid()).size();
}

void sh(const std::string& command)
{
    // The assertion returns from sh only; the calling test goes on unless it checks for fatal
    // failures.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace lumora_test
