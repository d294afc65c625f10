#pragma once

#include <string>

namespace lumora {

// Where a controller state stands. Views show a busy indicator for `loading` (instead of the
// content) and for `refresh` (over the content).
enum class StateStatus { initial, loading, loaded, error, refresh };

// "StateStatus.loaded"
std::string toString(StateStatus status);

} // namespace lumora
