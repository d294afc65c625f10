#pragma once

#include <cstdint>

namespace lumora {

// Which TCP ports a process listens on, as Linux shows it under /proc.
class ListeningSockets {
public:
    // Whether one of the process's own descriptors is a socket listening on the port (any
    // address, IPv4 or IPv6). False when the process is gone or its descriptors cannot be read.
    static bool heldBy(std::int64_t pid, std::uint16_t port);
};

} // namespace lumora
