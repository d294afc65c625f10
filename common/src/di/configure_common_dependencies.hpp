#pragma once

#include <QCoro/QCoroTask>

namespace lumora {

// Registers the shared package's services in the registry. Waits for the preferences store to
// load and fails when it cannot be loaded.
QCoro::Task<void> configureCommonDependencies();

} // namespace lumora
