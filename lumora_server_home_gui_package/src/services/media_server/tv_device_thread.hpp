#pragma once

#include <functional>
#include <string>

#include "services/media_server/tv_library.hpp"

namespace lumora {

// The part of the TV media server that speaks UPnP (GUPnP, GSSDP, libsoup, libxml2, GIO): a
// thread with its own GLib main context and the device it serves there. It lives in a module of
// its own (TvDeviceModule), loaded when serving first starts with TVs on, so a program that does
// not serve TVs never maps those libraries.
class TvDeviceThread {
public:
    struct Start {
        std::string address; // the chosen IPv4 address, numeric
        std::string friendlyName;
        std::string udn;
        TvSubtitleConversion convertSubtitle;
    };
    struct Outcome {
        // The description's URL once TVs can see the device; empty when it could not be made.
        std::string url;
        std::string failure;
        // It could not be made for want of descriptors: worth trying again once some are back.
        bool outOfDescriptors = false;
    };
    // Called on the device's thread.
    using Started = std::function<void(Outcome)>;

    // Says byebye and ends the thread, as stop() does.
    virtual ~TvDeviceThread() = default;

    // Withdraws the device there is, if any, and makes one as `start` says.
    virtual void start(Start start, Started started) = 0;
    // Says byebye; the device stays a moment so the packets leave, then goes.
    virtual void withdraw() = 0;
    virtual void setLibrary(TvLibrary library) = 0;
    // Says byebye and ends the thread now, waiting for it.
    virtual void stop() = 0;

    // The module's entry points (extern "C"): the build it comes from, which must be the
    // program's own (the interface is C++), and a new thread.
    static constexpr const char* kBuildSymbol = "lumora_tv_device_build";
    static constexpr const char* kMakeSymbol = "lumora_tv_device_make";
    using Build = const char* (*)();
    using Make = TvDeviceThread* (*)();
};

} // namespace lumora
