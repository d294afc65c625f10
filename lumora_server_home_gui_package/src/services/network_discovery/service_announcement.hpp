#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace lumora {

// A DNS-SD service to put on the local network. Its host is this machine under the announcing
// stack's own host name, which resolves to the machine's addresses.
struct ServiceDescription {
    QString name;
    QString type;
    quint16 port = 0;
    // TXT entries in order: key and raw value bytes.
    std::vector<std::pair<QByteArray, QByteArray>> txt;
};

// One service announced over multicast DNS. Implementations: through the system's Avahi daemon
// (avahi-client over D-Bus) and through Avahi's embedded stack running inside this process.
class ServiceAnnouncement {
public:
    virtual ~ServiceAnnouncement() = default;

    // The instance name on the network: the requested one, or Avahi's alternative after a conflict.
    virtual QString name() const = 0;
    // Removes the service, sending the goodbye; completes at once when already withdrawn.
    // Destroying an announcement also withdraws it.
    virtual QCoro::Task<void> withdraw() = 0;

    // Announces through the Avahi daemon when one answers on D-Bus, else through the embedded
    // stack. Completes once the service is established; fails with Avahi's error text.
    static QCoro::Task<std::unique_ptr<ServiceAnnouncement>> publish(ServiceDescription service);

    // From now on Avahi's own diagnostics and every announcement call are logged.
    static void setupLogging();
    static bool loggingEnabled();

    // An instance name cut to the 63 bytes a DNS label holds, at a character boundary.
    static QByteArray instanceLabel(const QString& name);
};

} // namespace lumora
