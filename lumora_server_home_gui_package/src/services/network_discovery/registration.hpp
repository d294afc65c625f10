#pragma once

#include <memory>

#include <QString>

#include "services/network_discovery/service_announcement.hpp"

namespace lumora {

// One registration of the announcement: the announced service and the identifier made for it
// (a random version-4 UUID, 36 characters), which also names the video folder's URL prefix.
class Registration {
public:
    Registration(QString identifier, std::unique_ptr<ServiceAnnouncement> service)
        : _identifier(std::move(identifier)), _service(std::move(service))
    {
    }

    const QString& identifier() const { return _identifier; }
    ServiceAnnouncement& service() const { return *_service; }

private:
    QString _identifier;
    std::unique_ptr<ServiceAnnouncement> _service;
};

} // namespace lumora
