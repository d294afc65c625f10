/*
 * Holds the single theme in effect and animates changes to its design tokens. Construction starts
 * on dark data with the default family. apply swaps in new data at once, and when the design
 * tokens differ it blends them over transitionMs milliseconds, starting from what is currently
 * shown.
 */
#include "themes/app_theme.hpp"

#include <QCoreApplication>
#include <QJSEngine>

namespace lumora {

AppTheme::AppTheme()
    : _data(ThemeTypes::themeData(ThemeType::dark, QString(defaultFontFamily))), _designs(_data.designs)
{
    _transition.setDuration(transitionMs);
    _transition.setStartValue(0.0);
    _transition.setEndValue(1.0);
    // Each animation step recomputes the tokens from the snapshot _from toward the target, with t
    // running from 0 to 1, and notifies the views.
    connect(&_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
        _designs = _from.lerp(_data.designs, t.toDouble());
        Q_EMIT changed();
    });
}

AppTheme& AppTheme::instance()
{
    static AppTheme* theme = [] {
        auto* t = new AppTheme;
        t->setParent(QCoreApplication::instance());
        return t;
    }();
    return *theme;
}

AppTheme* AppTheme::create(QQmlEngine*, QJSEngine*)
{
    auto* theme = &instance();
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

void AppTheme::apply(ThemeType type, const std::optional<QString>& fontFamily)
{
    auto next = ThemeTypes::themeData(type, fontFamily);
    if (next == _data) return;
    // Snapshotting the tokens on screen, rather than the old target, lets a theme change made
    // mid-blend continue smoothly from where the blend stopped.
    _from = _designs;
    _data = std::move(next);
    _transition.stop();
    // Equal tokens mean only colours, text styles or other fields changed, so no blend runs and
    // changed fires at once.
    if (_from == _data.designs) {
        _designs = _data.designs;
        Q_EMIT changed();
    } else {
        _transition.start();
    }
}

} // namespace lumora
