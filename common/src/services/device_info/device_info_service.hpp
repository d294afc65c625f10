#pragma once

#include <optional>

#include <QCoro/QCoroTask>
#include <QString>

#include "base/base_service.hpp"
#include "services/device_info/device_info_model.hpp"

namespace lumora {

// Reads the computer's user-visible name: the pretty host name when one is set (PRETTY_HOSTNAME
// in machine-info), else the host name, else "No Device".
class DeviceInfoService : public BaseService {
public:
    explicit DeviceInfoService(QString machineInfoPath = QStringLiteral("/etc/machine-info"));

    // Never fails: a failure is logged and yields nothing.
    QCoro::Task<std::optional<DeviceInfoModel>> getInfo() const;

private:
    QString _machineInfoPath;
};

} // namespace lumora
