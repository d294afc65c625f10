/*
 * Builds the announced service from this server's settings and the computer's name, then publishes
 * it through ServiceAnnouncement and keeps the result as the current Registration. Each start and
 * each stop runs inside errorParser, which is what turns a failure into the error the caller sees.
 * Stopping withdraws the current announcement but leaves the registration in place.
 */
#include "services/network_discovery/network_discovery.hpp"

#include <QUuid>

#include "configs/constants.hpp"

#include "utils/logger.hpp"

namespace lumora {

NetworkDiscovery::NetworkDiscovery(QString displayName, QString serviceType, QString serverCode)
    : _displayName(std::move(displayName)), _serviceType(std::move(serviceType)), _serverCode(std::move(serverCode))
{
}

std::unique_ptr<NetworkDiscovery> NetworkDiscovery::forThisServer()
{
    // The constants are string views and need not end in a null character, so they are converted
    // together with their explicit length.
    const auto text = [](std::string_view value) { return QString::fromUtf8(value.data(), qsizetype(value.size())); };
    return std::make_unique<NetworkDiscovery>(text(AppConstants::serviceDisplayName), text(AppConstants::serviceType),
                                              text(AppConstants::serverCode));
}

void NetworkDiscovery::_setupLogging()
{
    ServiceAnnouncement::setupLogging();
}

DeviceInfoService NetworkDiscovery::_deviseInfo() const
{
    // A new device-info service is created for each lookup.
    return DeviceInfoService();
}

QCoro::Task<void> NetworkDiscovery::startBroadcasting(ServerAddress address, int port)
{
    _setupLogging();
    // g++ 12 destroys a lambda's captures twice when the lambda is a temporary inside a co_await
    // expression, so the guarded task is made in a statement of its own.
    auto guarded = errorParser([this, address, port]() -> QCoro::Task<void> {
        const std::optional<DeviceInfoModel> info = co_await _deviseInfo().getInfo();
        // When no device information is available, the instance name ends in " - No Device".
        const QString computerName = info ? QString::fromStdString(info->computerName()) : QStringLiteral("No Device");
        ServiceDescription service{
            .name = _displayName + QStringLiteral(" - ") + computerName,
            .type = _serviceType,
            .port = static_cast<quint16>(port),
            .txt = {{"addresses", address.text().toUtf8()}, {"serverCodeNoised", _serverCode.toUtf8()}},
        };
        // If publishing throws, the statements below do not run, so the earlier registration and
        // its identifier remain.
        std::unique_ptr<ServiceAnnouncement> announced = co_await ServiceAnnouncement::publish(std::move(service));
        // Emplacing replaces any earlier registration, and the old registration's announcement
        // object is destroyed along with it. Each successful start receives a fresh UUID without
        // braces, which gives the 36 characters the Registration describes.
        _registration.emplace(QUuid::createUuid().toString(QUuid::WithoutBraces), std::move(announced));
        logger.i("Network discovery broadcasting started.");
    });
    co_await std::move(guarded);
}

QCoro::Task<void> NetworkDiscovery::stopBroadcasting()
{
    auto guarded = errorParser([this]() -> QCoro::Task<void> {
        if (!_registration) co_return;
        // The registration object is kept after withdrawing, so registration() still reports the
        // last identifier. A second stop reaches an announcement that has already been withdrawn,
        // and that call completes at once.
        co_await _registration->service().withdraw();
        logger.i("Network discovery broadcasting stopped.");
    });
    co_await std::move(guarded);
}

} // namespace lumora
