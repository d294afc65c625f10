/*
 * Implements the appearance state's copy-with-changes, equality, hash and text form. Equality and
 * hash both cover the base fields and the three own fields, so equal states hash alike.
 */
#include "app_controller/app_controller_state.hpp"

#include "utils/hashing.hpp"
#include "utils/text_form.hpp"

namespace lumora {

AppControllerState AppControllerState::copyWith(const Changes& changes) const
{
    AppControllerState next = *this;
    // The base fields are private to BaseStateI, so they can only be set through setBaseFields on
    // the fresh copy.
    next.setBaseFields(changed(changes.status, status()), changed(changes.message, message()));
    next._locale = changed(changes.locale, _locale);
    next._themeType = changed(changes.themeType, _themeType);
    next._fontFamily = changed(changes.fontFamily, _fontFamily);
    return next;
}

bool AppControllerState::operator==(const AppControllerState& other) const
{
    // Locales are compared through languageCode(), so AppLocale("iw") equals AppLocale("he").
    return BaseStateI::operator==(other) && _locale == other._locale && _themeType == other._themeType
           && _fontFamily == other._fontFamily;
}

std::size_t AppControllerState::hash() const
{
    // The normalized language code keeps the hash consistent with equality. Presence is hashed
    // apart from the text: an absent font family hashes (false, "") and an empty one hashes (true,
    // ""), so the two differ.
    return hashFields(std::string_view("AppControllerState"), static_cast<int>(status()), message(),
                      _locale.languageCode().toStdString(), _locale.countryCode().toStdString(),
                      static_cast<int>(_themeType), _fontFamily.has_value(),
                      _fontFamily.value_or(QString()).toStdString());
}

std::string AppControllerState::toString() const
{
    // An absent font family prints as "null", and the locale prints as, for example, "en_GB".
    return "AppControllerState(status: " + textOf(status()) + ", message: " + message() + ", locale: "
           + _locale.toString().toStdString() + ", themeType: ThemeType." + ThemeTypes::label(_themeType).toStdString()
           + ", fontFamily: " + (_fontFamily ? _fontFamily->toStdString() : std::string("null")) + ")";
}

} // namespace lumora
