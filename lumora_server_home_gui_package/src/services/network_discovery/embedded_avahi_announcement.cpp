/*
 * Runs Avahi's embedded mDNS stack inside this process for one service. Publishing creates a
 * server on the Qt poll, waits through the server-state callback until the host name is running,
 * then creates an entry group whose state the base class follows while it adds, commits and resets
 * entries. Withdrawing frees the group, waits briefly so the goodbyes go out, then stops the
 * server.
 */
#include "services/network_discovery/embedded_avahi_announcement.hpp"

#include <chrono>
#include <stdexcept>

#include <QCoro/QCoroTimer>

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include "services/network_discovery/avahi_txt_list.hpp"
#include "utils/logger.hpp"

namespace lumora {

namespace {

// Time for the goodbye packets, sent from the event loop, to leave before the stack stops.
constexpr std::chrono::milliseconds goodbyeFlush{250};

// Debug lines are dropped, errors and warnings keep their level, and every other level is logged
// as information.
void logFromAvahi(AvahiLogLevel level, const char* text)
{
    const std::string line = std::string("Avahi: ") + text;
    switch (level) {
    case AVAHI_LOG_ERROR: logger.e(line); break;
    case AVAHI_LOG_WARN: logger.w(line); break;
    case AVAHI_LOG_DEBUG: break;
    default: logger.i(line); break;
    }
}

} // namespace

EmbeddedAvahiAnnouncement::EmbeddedAvahiAnnouncement()
    : _avahi(AvahiCoreLibrary::get()), _serverState(AVAHI_SERVER_INVALID)
{
    // Whether logging is on is read once, here, so enabling it later does not affect a stack that
    // has already been built.
    _avahi.setLogFunction(loggingEnabled() ? logFromAvahi : nullptr);
}

EmbeddedAvahiAnnouncement::~EmbeddedAvahiAnnouncement()
{
    release();
}

void EmbeddedAvahiAnnouncement::release()
{
    // The group is freed before the server it belongs to, and each pointer is cleared so that a
    // second release does nothing.
    if (_group) _avahi.entryGroupFree(_group);
    _group = nullptr;
    // Stopping the stack says goodbye for this host's records on every interface.
    if (_server) _avahi.serverFree(_server);
    _server = nullptr;
}

void EmbeddedAvahiAnnouncement::onServerState(AvahiServer* server, AvahiServerState state, void* self)
{
    auto* announcement = static_cast<EmbeddedAvahiAnnouncement*>(self);
    // On a collision, the server is renamed before the state is stored, so a waiter resumed by
    // this state already sees the new name being probed.
    if (state == AVAHI_SERVER_COLLISION) {
        // Another machine answers for this host name: take Avahi's alternative and probe again.
        const AvahiCoreLibrary& avahi = announcement->_avahi;
        // The alternative name is allocated by Avahi and is released with avahi_free after the
        // server has taken it.
        char* alternative = avahi_alternative_host_name(avahi.serverGetHostName(server));
        logger.w(std::string("Host name is taken on the network; the embedded mDNS stack uses ") + alternative);
        avahi.serverSetHostName(server, alternative);
        avahi_free(alternative);
    }
    announcement->_serverState.set(state);
}

void EmbeddedAvahiAnnouncement::onGroupState(AvahiServer*, AvahiSEntryGroup*, AvahiEntryGroupState state, void* self)
{
    static_cast<EmbeddedAvahiAnnouncement*>(self)->groupState().set(state);
}

QCoro::Task<void> EmbeddedAvahiAnnouncement::publish(const ServiceDescription& service)
{
    // The stack publishes no HINFO or workstation records, only the host's address records and the
    // service.
    AvahiServerConfig config;
    _avahi.serverConfigInit(&config);
    config.publish_hinfo = 0;
    config.publish_workstation = 0;
    int error = 0;
    _server = _avahi.serverNew(_poll.api(), &config, onServerState, this, &error);
    // The config is released whether or not the server was created, and `error` gives the reason
    // when it was not.
    _avahi.serverConfigFree(&config);
    if (!_server) throw std::runtime_error(avahi_strerror(error));

    // Services join once the stack has established this host's name.
    const int state =
        co_await _serverState.until([](int s) { return s == AVAHI_SERVER_RUNNING || s == AVAHI_SERVER_FAILURE; },
                                    std::chrono::seconds(15), "Timed out starting the embedded mDNS stack");
    if (state == AVAHI_SERVER_FAILURE) throw std::runtime_error(lastError());
    if (!(_group = _avahi.entryGroupNew(_server, onGroupState, this))) throw std::runtime_error(lastError());
    co_await establish(service);
}

int EmbeddedAvahiAnnouncement::addService(const QByteArray& name, const ServiceDescription& service)
{
    // AVAHI_IF_UNSPEC and AVAHI_PROTO_UNSPEC publish on every interface and over both IP versions.
    // The null domain and host select the defaults, meaning this host under the stack's name. The
    // TXT list is freed once it has been added.
    AvahiStringList* txt = avahiTxtList(service);
    const int result = _avahi.addServiceStrlst(_server, _group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                               static_cast<AvahiPublishFlags>(0), name.constData(),
                                               service.type.toUtf8().constData(), nullptr, nullptr, service.port, txt);
    avahi_string_list_free(txt);
    return result;
}

int EmbeddedAvahiAnnouncement::commit()
{
    return _avahi.entryGroupCommit(_group);
}

void EmbeddedAvahiAnnouncement::reset()
{
    _avahi.entryGroupReset(_group);
}

std::string EmbeddedAvahiAnnouncement::lastError() const
{
    return avahi_strerror(_avahi.serverErrno(_server));
}

// If there is no group, the service was never established or has already been withdrawn. In that
// case the call returns at once.
QCoro::Task<void> EmbeddedAvahiAnnouncement::withdraw()
{
    if (!_group) co_return;
    logCall("withdrawing \"" + name().toStdString() + "\"");
    _avahi.entryGroupFree(_group);
    _group = nullptr;
    // The server stays up for the goodbyes to leave, and only then is it stopped.
    co_await QCoro::sleepFor(goodbyeFlush);
    release();
}

} // namespace lumora
