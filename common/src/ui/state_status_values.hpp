/*
 * Exposes StateStatus to QML as StateStatus.Loading and the like; each value takes its number from
 * StateStatus, so ints passing between C++ and QML agree.
 */
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "base/state_status.hpp"

namespace lumora::state_status_values {

Q_NAMESPACE
QML_NAMED_ELEMENT(StateStatus)

// StateStatus for the views: `StateStatus.Refresh` in QML.
enum Value {
    Initial = int(StateStatus::initial),
    Loading = int(StateStatus::loading),
    Loaded = int(StateStatus::loaded),
    Error = int(StateStatus::error),
    Refresh = int(StateStatus::refresh),
};
Q_ENUM_NS(Value)

} // namespace lumora::state_status_values
