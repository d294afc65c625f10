#pragma once

#include <string>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>

#include "services/network_discovery/avahi_announcement.hpp"
#include "services/network_discovery/avahi_qt_poll.hpp"
#include "services/network_discovery/avahi_state_wait.hpp"

namespace lumora {

// A service announced by the system's Avahi daemon, reached with avahi-client over D-Bus.
class AvahiDaemonAnnouncement final : public AvahiAnnouncement {
public:
    AvahiDaemonAnnouncement();
    ~AvahiDaemonAnnouncement() override;

    // Connects to the daemon; false, with Avahi's reason, when none answers.
    bool connect(std::string& reason);
    QCoro::Task<void> publish(const ServiceDescription& service);
    QCoro::Task<void> withdraw() override;

private:
    static void onClientState(AvahiClient* client, AvahiClientState state, void* self);
    static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self);

    int addService(const QByteArray& name, const ServiceDescription& service) override;
    int commit() override;
    void reset() override;
    std::string lastError() const override;
    void release();

    AvahiQtPoll _poll;
    AvahiClient* _client = nullptr;
    AvahiEntryGroup* _group = nullptr;
    AvahiStateWait _clientState;
};

} // namespace lumora
