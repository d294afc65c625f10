#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "base/state_status.hpp"

namespace lumora {

// StateStatus for the views: `StateStatus.refresh` in QML.
class StateStatusValues {
    Q_GADGET
    QML_NAMED_ELEMENT(StateStatus)
    QML_UNCREATABLE("an enumeration")

public:
    enum Value {
        Initial = int(StateStatus::initial),
        Loading = int(StateStatus::loading),
        Loaded = int(StateStatus::loaded),
        Error = int(StateStatus::error),
        Refresh = int(StateStatus::refresh),
    };
    Q_ENUM(Value)
};

} // namespace lumora
