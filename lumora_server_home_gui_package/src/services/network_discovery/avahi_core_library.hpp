#pragma once

#include <avahi-core/core.h>
#include <avahi-core/log.h>
#include <avahi-core/publish.h>

namespace lumora {

// Avahi's embedded mDNS stack (libavahi-core), loaded at run time. libavahi-core and
// libavahi-client both export avahi_entry_group_free; linked into one process, the core would
// call the client's function and abort. The core is loaded into a link-map namespace of its own
// (dlmopen), with its own copies of libavahi-common and libc, so every symbol it uses binds
// there. RTLD_DEEPBIND would do the same for its own symbols, but AddressSanitizer refuses it.
// Nothing allocated on one side is freed on the other: the core copies what it is given (host
// name, TXT list) and frees only its own; our poll callbacks cross as plain function pointers.
class AvahiCoreLibrary {
public:
    // Loads the library once per process (it stays loaded); fails with the loader's error text.
    static const AvahiCoreLibrary& get();

    decltype(&::avahi_server_config_init) serverConfigInit;
    decltype(&::avahi_server_config_free) serverConfigFree;
    decltype(&::avahi_server_new) serverNew;
    decltype(&::avahi_server_free) serverFree;
    decltype(&::avahi_server_errno) serverErrno;
    decltype(&::avahi_server_get_host_name) serverGetHostName;
    decltype(&::avahi_server_set_host_name) serverSetHostName;
    decltype(&::avahi_s_entry_group_new) entryGroupNew;
    decltype(&::avahi_s_entry_group_free) entryGroupFree;
    decltype(&::avahi_s_entry_group_commit) entryGroupCommit;
    decltype(&::avahi_s_entry_group_reset) entryGroupReset;
    decltype(&::avahi_server_add_service_strlst) addServiceStrlst;
    decltype(&::avahi_set_log_function) setLogFunction;

private:
    AvahiCoreLibrary() = default;
};

} // namespace lumora
