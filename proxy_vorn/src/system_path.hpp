#pragma once

#include "file_handle.hpp"

#include <string>

// File system calls on path texts. A path holding a NUL byte is refused with EINVAL: the
// system call would otherwise act on the text cut short at that byte, a different path.
namespace lumora::proxy::system_path {

// 0 when the path exists (links followed), else the errno value.
int status(const std::string& path);

// Opens for reading without waiting (a FIFO never blocks a thread); 0 or the errno value.
int open(const std::string& path, FileHandle& file);

} // namespace lumora::proxy::system_path
