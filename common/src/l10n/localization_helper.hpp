#pragma once

#include <memory>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "l10n/app_locale.hpp"
#include "l10n/app_localizations.hpp"

class QQmlEngine;
class QJSEngine;

namespace lumora {

// Which texts the pages show. The root application loads the table of its locale with setLocale();
// where none is loaded (an unsupported locale, or nothing loaded yet) the pages get English, so
// a page always has its texts (`Localizations.texts` in QML).
class LocalizationHelper : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Localizations)
    QML_SINGLETON
    Q_PROPERTY(lumora::AppLocalizations* texts READ texts NOTIFY textsChanged)

public:
    static LocalizationHelper& instance();
    static LocalizationHelper* create(QQmlEngine*, QJSEngine*);

    // The locale to start with: the user's locale (read once) when its language is supported,
    // ignoring case, country kept; otherwise "en".
    static AppLocale supportedLocale();
    static AppLocale supportedLocaleFor(const AppLocale& userLocale);
    // The English table used wherever no table is loaded.
    static AppLocalizations& defaultLocalize();

    // Loads the table of the locale when it is supported; otherwise none is loaded.
    void setLocale(const AppLocale& locale);
    // The loaded table, if any.
    AppLocalizations* loaded() const { return _loaded.get(); }
    // The loaded table, or English.
    AppLocalizations* texts() const;

Q_SIGNALS:
    void textsChanged();

private:
    LocalizationHelper() = default;

    std::unique_ptr<AppLocalizations> _loaded;
};

} // namespace lumora
