#pragma once

#include <QLocale>
#include <QString>

namespace lumora {

// A locale as the text tables see it: a language code as given (case kept) and an optional
// country code. Unlike QLocale it can hold a language without a country.
class AppLocale {
public:
    AppLocale() = default;
    explicit AppLocale(QString languageCode, QString countryCode = {})
        : _languageCode(std::move(languageCode)), _countryCode(std::move(countryCode))
    {
    }
    static AppLocale fromQLocale(const QLocale& locale);

    // The language code with retired codes replaced by their current ones ("iw" -> "he").
    QString languageCode() const;
    const QString& rawLanguageCode() const { return _languageCode; }
    const QString& countryCode() const { return _countryCode; }
    QLocale toQLocale() const;
    // "en", "en_GB".
    QString toString() const;

    bool operator==(const AppLocale& o) const
    {
        return languageCode() == o.languageCode() && _countryCode == o._countryCode;
    }

private:
    QString _languageCode;
    QString _countryCode;
};

} // namespace lumora
