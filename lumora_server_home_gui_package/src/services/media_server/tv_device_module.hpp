#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/media_server/tv_device_thread.hpp"

namespace lumora {

// Finds and loads the TV media server's module (lumora_tv_media_server.so: GUPnP and the
// libraries beneath it), which the programs carry beside themselves. It is loaded by absolute
// path from the program's own folder, never searched for (no library path, no environment), and
// never unloaded: GLib's types cannot be unregistered.
class TvDeviceModule {
public:
    static constexpr const char* kFileName = "lumora_tv_media_server.so";

    // Where the running program's module may be, in the order tried: beside the program's real
    // file (the build tree, the desktop package's private folder), then the headless package's
    // private folder, named from the program's folder.
    static std::vector<std::string> installedPaths();
    // The first of those that exists; the first when none does (its name says what is missing).
    static std::string installedPath();

    // A new device thread of the module at `path`. Throws std::runtime_error saying why there is
    // none (no such file, a library missing, a module of another build).
    static std::unique_ptr<TvDeviceThread> load(const std::string& path);
};

} // namespace lumora
