/*
 * Chooses how the service is announced and keeps a process-wide flag for logging. publish first
 * tries the system's Avahi daemon and falls back to the embedded stack only when no daemon
 * answers. The logging flag is read both here and by the announcement classes.
 */
#include "services/network_discovery/service_announcement.hpp"

#include "services/network_discovery/avahi_daemon_announcement.hpp"
#include "services/network_discovery/embedded_avahi_announcement.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

// Once it has been set, this flag stays on for the rest of the process.
bool logging = false;

} // namespace

void ServiceAnnouncement::setupLogging()
{
    logging = true;
}

bool ServiceAnnouncement::loggingEnabled()
{
    return logging;
}

QByteArray ServiceAnnouncement::instanceLabel(const QString& name)
{
    constexpr qsizetype maximum = 63;
    QByteArray label = name.toUtf8();
    // Example: if there are 62 ASCII bytes followed by a two-byte character, byte 63 is a
    // continuation byte. The end then steps back to 62 and the label keeps 62 bytes.
    if (label.size() <= maximum) return label;
    qsizetype end = maximum;
    // Never cut inside a UTF-8 sequence: step back over continuation bytes.
    while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) --end;
    return label.left(end);
}

QCoro::Task<std::unique_ptr<ServiceAnnouncement>> ServiceAnnouncement::publish(ServiceDescription service)
{
    std::string reason;
    auto daemon = std::make_unique<AvahiDaemonAnnouncement>();
    // Only a failed connection leads to the embedded stack. Once the daemon answers, a publish
    // that fails there is passed to the caller and is not retried through the embedded stack.
    if (daemon->connect(reason)) {
        if (logging) logger.i("Avahi: announcing through the Avahi daemon");
        co_await daemon->publish(service);
        co_return daemon;
    }
    // The daemon client is destroyed before the embedded stack starts.
    daemon.reset();
    if (logging)
        logger.i("Avahi: no Avahi daemon answers (" + reason + "); announcing through the embedded mDNS stack");
    auto embedded = std::make_unique<EmbeddedAvahiAnnouncement>();
    co_await embedded->publish(service);
    co_return embedded;
}

} // namespace lumora
