/*
 * Brings one Avahi entry group to the established state for the announcements built on this class,
 * which supply addService, commit, reset and lastError. establish adds the service, commits, then
 * waits on _groupState, which the subclass's group callback sets. A name clash on this host or on
 * the network leads to Avahi's alternative name and another round. Failure, a timeout or an error
 * code ends it with an exception.
 */
#include "services/network_discovery/avahi_announcement.hpp"

#include <chrono>
#include <stdexcept>

#include <avahi-common/alternative.h>
#include <avahi-common/defs.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include "utils/logger.hpp"

namespace lumora {

namespace {

// Probing takes about a second; a few conflicts in a row still fit.
constexpr std::chrono::seconds establishLimit{20};

QByteArray alternativeName(const QByteArray& name)
{
    // The string is allocated by Avahi, so it is copied and then released with avahi_free.
    char* alternative = avahi_alternative_service_name(name.constData());
    QByteArray result(alternative);
    avahi_free(alternative);
    return result;
}

} // namespace

AvahiAnnouncement::AvahiAnnouncement() : _groupState(AVAHI_ENTRY_GROUP_UNCOMMITED) {}

void AvahiAnnouncement::logCall(const std::string& text)
{
    if (loggingEnabled()) logger.i("Avahi: " + text);
}

QCoro::Task<void> AvahiAnnouncement::establish(const ServiceDescription& service)
{
    QByteArray name = instanceLabel(service.name);
    for (;;) {
        logCall("registering \"" + name.toStdString() + "\" " + service.type.toStdString() + " port "
                + std::to_string(service.port));
        int result = addService(name, service);
        if (result == AVAHI_ERR_COLLISION) {
            // Another service of this host already has the name.
            name = alternativeName(name);
            continue;
        }
        if (result < 0) throw std::runtime_error(avahi_strerror(result));
        // The state is set back to uncommitted before the commit, so an established or collision
        // value left from an earlier round cannot end the wait below at once.
        _groupState.set(AVAHI_ENTRY_GROUP_UNCOMMITED);
        if ((result = commit()) < 0) throw std::runtime_error(avahi_strerror(result));
        // Only a final state ends the wait; the message applies if establishLimit passes first.
        const int state = co_await _groupState.until(
            [](int s) {
                return s == AVAHI_ENTRY_GROUP_ESTABLISHED || s == AVAHI_ENTRY_GROUP_COLLISION
                       || s == AVAHI_ENTRY_GROUP_FAILURE;
            },
            establishLimit, "Timed out registering the service with Avahi");
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) break;
        if (state == AVAHI_ENTRY_GROUP_FAILURE) throw std::runtime_error(lastError());
        const QByteArray alternative = alternativeName(name);
        logger.w("Service name \"" + name.toStdString() + "\" is taken on the network; using \""
                 + alternative.toStdString() + "\".");
        name = alternative;
        // Clears the group's entries, so the next addService under the new name starts from an
        // empty group.
        reset();
    }
    // _name is set only once the group is established, so name() never reports a name that is
    // still being probed.
    _name = QString::fromUtf8(name);
    logCall("established \"" + name.toStdString() + "\"");
}

} // namespace lumora
