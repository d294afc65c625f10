#pragma once

#include <cstdint>
#include <functional>

namespace lumora {

// The kernel calls behind watching folders with inotify; tests hand in ones that fail or run out
// of watches.
struct InotifyKernel {
    std::function<int(int flags)> init;
    std::function<int(int fd, const char* path, std::uint32_t mask)> addWatch;

    static InotifyKernel system();
};

} // namespace lumora
