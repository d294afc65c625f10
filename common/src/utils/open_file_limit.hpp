#pragma once

#include <cstdint>

namespace lumora {

// Raises this process's soft limit of open files to its hard limit (a desktop session often
// starts programs at 1,024, which a few hundred idle clients exhaust). Returns the limit now in
// force.
std::uint64_t raiseOpenFileLimit();

// Whether this process has run out of descriptors right now (its own limit or the system's): a
// flood of connections holds them only until the connections are dropped.
bool descriptorsRanOut();

} // namespace lumora
