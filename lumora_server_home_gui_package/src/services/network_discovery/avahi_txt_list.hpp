#pragma once

#include <avahi-common/strlst.h>

#include "services/network_discovery/service_announcement.hpp"

namespace lumora {

// The TXT entries as an Avahi string list. Avahi prepends each added entry and writes the list
// out last entry first, so the entries go out in their given order. The caller frees the list
// with avahi_string_list_free.
inline AvahiStringList* avahiTxtList(const ServiceDescription& service)
{
    AvahiStringList* list = nullptr;
    for (const auto& [key, value] : service.txt) {
        list = avahi_string_list_add_pair_arbitrary(list, key.constData(),
                                                    reinterpret_cast<const uint8_t*>(value.constData()),
                                                    static_cast<size_t>(value.size()));
    }
    return list;
}

} // namespace lumora
