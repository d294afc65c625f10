#pragma once

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>
#include <QString>

#include "base/base_service.hpp"
#include "services/device_info/device_info_service.hpp"
#include "services/network_discovery/registration.hpp"
#include "utils/server_address.hpp"

namespace lumora {

// Announces the running server on the local network over DNS-SD / multicast DNS: instance name
// "<displayName> - <computer name>", the WebSocket port, and the TXT entries "addresses" (the
// server's numeric address) and "serverCodeNoised" (the code client apps recognise).
class NetworkDiscovery : public BaseService {
public:
    NetworkDiscovery(QString displayName, QString serviceType, QString serverCode);
    // The announcement of this server: its display name, "_http._tcp" and the server code.
    static std::unique_ptr<NetworkDiscovery> forThisServer();

    const QString& displayName() const { return _displayName; }
    const QString& serviceType() const { return _serviceType; }
    const QString& serverCode() const { return _serverCode; }

    // Registers the announcement under a new identifier and completes once it is established.
    // Fails with an ApplicationException carrying Avahi's error text; the earlier registration
    // then stays.
    QCoro::Task<void> startBroadcasting(ServerAddress address, int port);
    // Withdraws the current registration (other hosts get a goodbye); does nothing before the
    // first start. The registration stays readable afterwards.
    QCoro::Task<void> stopBroadcasting();

    // The latest successful registration; none before the first start.
    const std::optional<Registration>& registration() const { return _registration; }

private:
    void _setupLogging();
    DeviceInfoService _deviseInfo() const;

    QString _displayName;
    QString _serviceType;
    QString _serverCode;
    std::optional<Registration> _registration;
};

} // namespace lumora
