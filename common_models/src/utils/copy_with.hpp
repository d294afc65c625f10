#pragma once

#include <optional>

namespace lumora {

// copyWith() takes a Changes struct, filled with designated initializers:
//   state.copyWith({.status = StateStatus::loaded, .message = ""})
// A field left out keeps its value. A field that may itself hold nothing is a Nullable<T>:
// leaving it out keeps the value, `std::optional<T>{}` sets it to nothing, a value sets it.
template <class T>
using Nullable = std::optional<std::optional<T>>;

template <class T>
const T& changed(const std::optional<T>& change, const T& current)
{
    return change ? *change : current;
}

} // namespace lumora
