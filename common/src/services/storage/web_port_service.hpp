#pragma once

#include <memory>
#include <optional>

#include <QSettings>

namespace lumora {

// The web player's port as the user set it in the preferences ("webPort").
class WebPortService {
public:
    explicit WebPortService(std::shared_ptr<QSettings> prefs);

    // Nothing when unset or not a port number from 0 to 65535.
    std::optional<quint16> getWebPort() const;

private:
    std::shared_ptr<QSettings> _prefs;
};

} // namespace lumora
