#pragma once

#include <memory>

#include <QSettings>
#include <QString>

namespace lumora {

// The font family of the user interface, as stored in the preferences.
class FontsService {
public:
    static constexpr auto defaultFontFamily = "PlusJakartaSans";

    explicit FontsService(std::shared_ptr<QSettings> prefs);

    // The stored family name; "PlusJakartaSans" when none is stored.
    QString getFontFamily() const;

private:
    std::shared_ptr<QSettings> _prefs;
};

} // namespace lumora
