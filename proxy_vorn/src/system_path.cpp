/*
 * Wraps stat and open for path strings, returning 0 on success or the errno value of the failed
 * call. `open` hands the new descriptor to `file` only when the call succeeds, so on failure
 * `file` keeps whatever it held.
 */
#include "system_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace lumora::proxy::system_path {

int status(const std::string& path)
{
    if (path.find('\0') != std::string::npos) return EINVAL;
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? 0 : errno;
}

int open(const std::string& path, FileHandle& file)
{
    if (path.find('\0') != std::string::npos) return EINVAL;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    file = FileHandle(fd);
    return 0;
}

} // namespace lumora::proxy::system_path
