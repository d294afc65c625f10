#pragma once

#include <memory>

#include <QSettings>

namespace lumora {

// Whether the TV media server runs, as the user set it in the preferences ("dlna"): on unless
// set to false, 0, off or no.
class DlnaService {
public:
    explicit DlnaService(std::shared_ptr<QSettings> prefs);

    bool isEnabled() const;

private:
    std::shared_ptr<QSettings> _prefs;
};

} // namespace lumora
