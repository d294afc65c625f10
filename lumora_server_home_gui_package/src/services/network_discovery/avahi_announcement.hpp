#pragma once

#include <string>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include "services/network_discovery/avahi_state_wait.hpp"
#include "services/network_discovery/service_announcement.hpp"

namespace lumora {

// What the two Avahi announcements share: registering one entry group and seeing it through
// name conflicts until it is established.
class AvahiAnnouncement : public ServiceAnnouncement {
public:
    QString name() const override { return _name; }

protected:
    AvahiAnnouncement();

    // Adds the service to the group, commits and waits; after a conflict (on this host or on the
    // network) starts over under Avahi's alternative name. Fails with Avahi's error text.
    QCoro::Task<void> establish(const ServiceDescription& service);

    // The group's state callbacks report here.
    AvahiStateWait& groupState() { return _groupState; }
    // Logs an announcement call when logging is on.
    static void logCall(const std::string& text);

private:
    // Avahi's error code (negative) or 0.
    virtual int addService(const QByteArray& name, const ServiceDescription& service) = 0;
    virtual int commit() = 0;
    virtual void reset() = 0;
    // The text of the stack's last error.
    virtual std::string lastError() const = 0;

    AvahiStateWait _groupState;
    QString _name;
};

} // namespace lumora
