#pragma once

#include <memory>

#include <QSettings>

#include "themes/theme_type.hpp"

namespace lumora {

// Which of the two themes the user interface uses, as stored in the preferences.
class ThemeService {
public:
    explicit ThemeService(std::shared_ptr<QSettings> prefs);

    // The stored theme name ("dark" or "light"); light for any other text or none.
    ThemeType getTheme() const;

private:
    std::shared_ptr<QSettings> _prefs;
};

} // namespace lumora
