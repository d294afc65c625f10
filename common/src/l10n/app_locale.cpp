/*
 * Converts between AppLocale and QLocale and maps retired language codes to their current ones.
 */
#include "l10n/app_locale.hpp"

#include <QHash>

namespace lumora {

AppLocale AppLocale::fromQLocale(const QLocale& locale)
{
    // "en_GB" gives ("en", "GB"). A name with no underscore, such as "C", gives an empty country,
    // because value() returns an empty string for a missing part.
    const QStringList parts = locale.name().split(u'_');
    return AppLocale(parts.value(0), parts.value(1));
}

QString AppLocale::languageCode() const
{
    // The lookup is case-sensitive, and an unlisted code is returned unchanged. "tl" becomes
    // "fil", but "TL" stays "TL".
    static const QHash<QString, QString> replaced{{"in", "id"}, {"iw", "he"}, {"ji", "yi"},
                                                  {"jw", "jv"}, {"mo", "ro"}, {"tl", "fil"}};
    return replaced.value(_languageCode, _languageCode);
}

QLocale AppLocale::toQLocale() const
{
    return QLocale(_countryCode.isEmpty() ? languageCode() : languageCode() + u'_' + _countryCode);
}

QString AppLocale::toString() const
{
    return _countryCode.isEmpty() ? languageCode() : languageCode() + u'_' + _countryCode;
}

} // namespace lumora
