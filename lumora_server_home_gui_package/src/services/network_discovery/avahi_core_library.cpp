/*
 * Loads libavahi-core into a new link-map namespace with dlmopen and fills AvahiCoreLibrary's
 * function pointers from it, once per process through a function-local static. A missing library
 * or symbol throws, so any library that get returns has every pointer set.
 */
#include "services/network_discovery/avahi_core_library.hpp"

#include <stdexcept>
#include <string>

#include <dlfcn.h>

namespace lumora {

namespace {

// The run-time name (soname) of the library the headers belong to.
constexpr const char* libraryName = "libavahi-core.so.7";

template <class F>
void resolve(void* handle, F& function, const char* symbol)
{
    // dlsym returning null does not by itself tell a failure from a symbol whose value is null.
    // The error state is cleared first, and the second dlerror call decides.
    dlerror();
    function = reinterpret_cast<F>(dlsym(handle, symbol));
    if (const char* error = dlerror())
        throw std::runtime_error(std::string("Cannot use the embedded mDNS stack: ") + error);
}

} // namespace

const AvahiCoreLibrary& AvahiCoreLibrary::get()
{
    // A failed load throws out of the initialisation, so the next call tries again.
    static const AvahiCoreLibrary library = [] {
        // RTLD_NOW binds all of the library's references at load time, so a broken install fails
        // here rather than at a first call. RTLD_LOCAL keeps its symbols out of the global lookup.
        void* handle = dlmopen(LM_ID_NEWLM, libraryName, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("Cannot load the embedded mDNS stack: ") + dlerror());
        AvahiCoreLibrary loaded;
        resolve(handle, loaded.serverConfigInit, "avahi_server_config_init");
        resolve(handle, loaded.serverConfigFree, "avahi_server_config_free");
        resolve(handle, loaded.serverNew, "avahi_server_new");
        resolve(handle, loaded.serverFree, "avahi_server_free");
        resolve(handle, loaded.serverErrno, "avahi_server_errno");
        resolve(handle, loaded.serverGetHostName, "avahi_server_get_host_name");
        resolve(handle, loaded.serverSetHostName, "avahi_server_set_host_name");
        resolve(handle, loaded.entryGroupNew, "avahi_s_entry_group_new");
        resolve(handle, loaded.entryGroupFree, "avahi_s_entry_group_free");
        resolve(handle, loaded.entryGroupCommit, "avahi_s_entry_group_commit");
        resolve(handle, loaded.entryGroupReset, "avahi_s_entry_group_reset");
        resolve(handle, loaded.addServiceStrlst, "avahi_server_add_service_strlst");
        resolve(handle, loaded.setLogFunction, "avahi_set_log_function");
        // Every pointer is resolved before the static is set, so a later call never sees a
        // half-filled library.
        return loaded;
    }();
    return library;
}

} // namespace lumora
