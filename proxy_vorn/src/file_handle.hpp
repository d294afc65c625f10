/*
 * Move-only owner of a POSIX file descriptor, where -1 means empty; reset() closes a held
 * descriptor and leaves -1, so destruction, reassignment and repeated resets never close twice.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace lumora::proxy {

// Owns an open file descriptor and closes it once.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : _fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    // Self-assignment is skipped because resetting first would close the descriptor that is meant
    // to stay.
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    int get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }
    void reset()
    {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd = -1;
};

} // namespace lumora::proxy
