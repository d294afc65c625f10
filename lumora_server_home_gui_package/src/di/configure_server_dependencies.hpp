#pragma once

#include <QCoro/QCoroTask>

namespace lumora {

// Registers the application package's services and controllers in the registry.
QCoro::Task<void> configureServerDependencies();

} // namespace lumora
