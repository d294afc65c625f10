/*
 * Announces a service through the Avahi daemon with avahi-client, running the client's I/O on the
 * Qt event loop through AvahiQtPoll. publish uses the client made by connect. It waits on
 * _clientState, which onClientState sets, until the daemon runs, then creates the entry group and
 * hands the service to establish. The add, commit and reset hooks here act on that group, and
 * onGroupState reports its state to the base class. withdraw and the destructor free the group,
 * then the client.
 */
#include "services/network_discovery/avahi_daemon_announcement.hpp"

#include <chrono>
#include <stdexcept>

#include <avahi-common/error.h>

#include "services/network_discovery/avahi_txt_list.hpp"

namespace lumora {

AvahiDaemonAnnouncement::AvahiDaemonAnnouncement() : _clientState(AVAHI_CLIENT_CONNECTING) {}

AvahiDaemonAnnouncement::~AvahiDaemonAnnouncement()
{
    release();
}

void AvahiDaemonAnnouncement::release()
{
    // Freeing the group withdraws it; freeing the client would free it too.
    if (_group) avahi_entry_group_free(_group);
    // Each pointer is nulled after freeing, so release after withdraw, or from the destructor,
    // frees nothing twice.
    _group = nullptr;
    if (_client) avahi_client_free(_client);
    _client = nullptr;
}

bool AvahiDaemonAnnouncement::connect(std::string& reason)
{
    int error = 0;
    _client = avahi_client_new(_poll.api(), static_cast<AvahiClientFlags>(0), onClientState, this, &error);
    if (!_client) reason = avahi_strerror(error);
    return _client != nullptr;
}

void AvahiDaemonAnnouncement::onClientState(AvahiClient*, AvahiClientState state, void* self)
{
    // self is the `this` passed to avahi_client_new.
    static_cast<AvahiDaemonAnnouncement*>(self)->_clientState.set(state);
}

void AvahiDaemonAnnouncement::onGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void* self)
{
    static_cast<AvahiDaemonAnnouncement*>(self)->groupState().set(state);
}

QCoro::Task<void> AvahiDaemonAnnouncement::publish(const ServiceDescription& service)
{
    // The daemon takes services once its own host name is established.
    const int state =
        co_await _clientState.until([](int s) { return s == AVAHI_CLIENT_S_RUNNING || s == AVAHI_CLIENT_FAILURE; },
                                    std::chrono::seconds(15), "Timed out waiting for the Avahi daemon");
    // lastError reads the client's error code, which at this point describes why the client
    // failed.
    if (state == AVAHI_CLIENT_FAILURE) throw std::runtime_error(lastError());
    // The group carries `this`, so its state callbacks reach groupState() of this object.
    if (!(_group = avahi_entry_group_new(_client, onGroupState, this))) throw std::runtime_error(lastError());
    co_await establish(service);
}

int AvahiDaemonAnnouncement::addService(const QByteArray& name, const ServiceDescription& service)
{
    AvahiStringList* txt = avahiTxtList(service);
    const int result = avahi_entry_group_add_service_strlst(
        _group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0), name.constData(),
        service.type.toUtf8().constData(), nullptr, nullptr, service.port, txt);
    // The list is built and freed on each call, so every retry under a new name builds a fresh
    // one.
    avahi_string_list_free(txt);
    return result;
}

int AvahiDaemonAnnouncement::commit()
{
    return avahi_entry_group_commit(_group);
}

void AvahiDaemonAnnouncement::reset()
{
    avahi_entry_group_reset(_group);
}

std::string AvahiDaemonAnnouncement::lastError() const
{
    return avahi_strerror(avahi_client_errno(_client));
}

QCoro::Task<void> AvahiDaemonAnnouncement::withdraw()
{
    if (!_group) co_return;
    logCall("withdrawing \"" + name().toStdString() + "\"");
    // The group is freed here to get its result code. release then frees only the client, and the
    // error is thrown after that, so the object ends up released either way.
    const int result = avahi_entry_group_free(_group);
    _group = nullptr;
    release();
    if (result < 0) throw std::runtime_error(avahi_strerror(result));
}

} // namespace lumora
