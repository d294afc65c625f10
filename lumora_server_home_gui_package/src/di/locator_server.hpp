#pragma once

#include "di/service_locator.hpp"

namespace lumora {

// The registry as the application package names it: the same one as `locatorCommon`.
inline ServiceLocator& locatorServer = locatorCommon;

} // namespace lumora
