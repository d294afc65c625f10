#include "di/service_locator.hpp"

namespace lumora {

ServiceLocator locatorCommon;

} // namespace lumora
