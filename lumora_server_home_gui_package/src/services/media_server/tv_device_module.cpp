/*
 * Locates the TV module beside the running program and opens it with dlopen. It then checks that
 * the module exports both entry points and reports the same build string as the program before
 * asking it for a device thread.
 */
#include "services/media_server/tv_device_module.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include <dlfcn.h>
#include <unistd.h>

namespace lumora {

std::vector<std::string> TvDeviceModule::installedPaths()
{
    char program[PATH_MAX];
    // One byte of the buffer is kept back; readlink does not terminate its result, which is
    // bounded by `length` instead.
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return {};
    std::string folder(program, std::size_t(length));
    // Cutting at the last slash drops the program's own name and leaves its folder.
    folder.resize(folder.rfind('/'));
    return {folder + "/" + kFileName, folder + "/" LUMORA_TV_MODULE_FROM_BINDIR "/" + kFileName};
}

std::string TvDeviceModule::installedPath()
{
    const auto paths = installedPaths();
    for (const auto& path : paths)
        if (::access(path.c_str(), R_OK) == 0) return path;
    // When readlink failed there are no paths, and the bare file name is returned, which load then
    // refuses as not absolute.
    return paths.empty() ? std::string(kFileName) : paths.front();
}

std::unique_ptr<TvDeviceThread> TvDeviceModule::load(const std::string& path)
{
    if (path.empty() || path.front() != '/') throw std::runtime_error("the TV module's path is not absolute: " + path);
    if (::access(path.c_str(), R_OK) != 0)
        throw std::runtime_error("the TV module " + path + " is missing (" + std::strerror(errno) + ")");
    // Its symbols stay its own; a path with a slash is opened as it is, never searched for.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = ::dlerror();
        throw std::runtime_error("the TV module cannot be loaded: " + std::string(error ? error : path));
    }
    const auto build = reinterpret_cast<TvDeviceThread::Build>(::dlsym(module, TvDeviceThread::kBuildSymbol));
    const auto make = reinterpret_cast<TvDeviceThread::Make>(::dlsym(module, TvDeviceThread::kMakeSymbol));
    if (!build || !make) throw std::runtime_error("not a TV module: " + path);
    // The build strings are compared by content, so a module of any other build is refused before
    // make() is ever called.
    if (std::strcmp(build(), LUMORA_VERSION) != 0)
        throw std::runtime_error("the TV module " + path + " is of version " + build() + ", not " LUMORA_VERSION);
    return std::unique_ptr<TvDeviceThread>(make());
}

} // namespace lumora
