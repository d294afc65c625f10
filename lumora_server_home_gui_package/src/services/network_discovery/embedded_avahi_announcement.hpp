#pragma once

#include <string>

#include "services/network_discovery/avahi_announcement.hpp"
#include "services/network_discovery/avahi_core_library.hpp"
#include "services/network_discovery/avahi_qt_poll.hpp"
#include "services/network_discovery/avahi_state_wait.hpp"

namespace lumora {

// A service announced by Avahi's embedded stack inside this process, for machines without an
// Avahi daemon. The stack runs only while the service is announced; it answers for this host's
// name and addresses and for the service.
class EmbeddedAvahiAnnouncement final : public AvahiAnnouncement {
public:
    // Loads the stack; fails when it cannot be loaded.
    EmbeddedAvahiAnnouncement();
    ~EmbeddedAvahiAnnouncement() override;

    QCoro::Task<void> publish(const ServiceDescription& service);
    QCoro::Task<void> withdraw() override;

private:
    static void onServerState(AvahiServer* server, AvahiServerState state, void* self);
    static void onGroupState(AvahiServer* server, AvahiSEntryGroup* group, AvahiEntryGroupState state, void* self);

    int addService(const QByteArray& name, const ServiceDescription& service) override;
    int commit() override;
    void reset() override;
    std::string lastError() const override;
    void release();

    const AvahiCoreLibrary& _avahi;
    AvahiQtPoll _poll;
    AvahiServer* _server = nullptr;
    AvahiSEntryGroup* _group = nullptr;
    AvahiStateWait _serverState;
};

} // namespace lumora
