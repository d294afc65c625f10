#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <sys/types.h>

namespace lumora_test {

// Whether the process has ended: it is gone or a zombie its parent has not reaped yet.
bool processEnded(pid_t pid);

// Whether the process has ended and been reaped: it has no /proc entry any more.
bool processReaped(pid_t pid);

// What each open descriptor of a process refers to ("socket:[123]", "pipe:[45]", a path), by
// number.
std::map<int, std::string> openDescriptors(pid_t pid);

// How many descriptors this process has open; compare two counts taken the same way.
std::size_t openDescriptorCount();

// Runs a shell command and fails the test unless it exits with status 0.
void sh(const std::string& command);

} // namespace lumora_test
