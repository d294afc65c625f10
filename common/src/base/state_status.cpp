/*
 * Gives each status a text such as "StateStatus.error".
 */
#include "base/state_status.hpp"

namespace lumora {

std::string toString(StateStatus status)
{
    switch (status) {
    case StateStatus::initial: return "StateStatus.initial";
    case StateStatus::loading: return "StateStatus.loading";
    case StateStatus::loaded: return "StateStatus.loaded";
    case StateStatus::error: return "StateStatus.error";
    case StateStatus::refresh: return "StateStatus.refresh";
    }
    // This is reached only for a value outside the five enumerators, such as an integer cast to
    // StateStatus.
    return "StateStatus.unknown";
}

} // namespace lumora
