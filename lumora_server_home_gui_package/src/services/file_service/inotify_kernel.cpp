/*
 * Binds the inotify hooks to the real inotify_init1 and inotify_add_watch calls, passing arguments
 * and results through unchanged.
 */
#include "services/file_service/inotify_kernel.hpp"

#include <sys/inotify.h>

namespace lumora {

InotifyKernel InotifyKernel::system()
{
    return {[](int flags) { return ::inotify_init1(flags); },
            [](int fd, const char* path, std::uint32_t mask) { return ::inotify_add_watch(fd, path, mask); }};
}

} // namespace lumora
