#pragma once

#include <memory>

#include <QSettings>
#include <QCoro/QCoroTask>

namespace lumora {

// Supplies the registry's instances that need more than a constructor.
class DiModule {
public:
    // The user's preferences store (the application's settings file), read in full. Fails
    // (std::runtime_error) when it cannot be read or is not a valid settings file.
    QCoro::Task<std::shared_ptr<QSettings>> prefs() const;
};

} // namespace lumora
