#pragma once

#include <optional>

#include <QObject>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include "themes/app_theme_data.hpp"
#include "themes/theme_type.hpp"

class QQmlEngine;
class QJSEngine;

namespace lumora {

// The theme in effect, for the views (`Theme.designs`, `Theme.textTheme` in QML). A theme change
// blends the design tokens from the old theme to the new one.
class AppTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(lumora::AppThemeData data READ data NOTIFY changed)
    Q_PROPERTY(lumora::CustomDesigns designs READ designs NOTIFY changed)
    Q_PROPERTY(lumora::AppTextTheme textTheme READ textTheme NOTIFY changed)

public:
    static constexpr auto defaultFontFamily = "PlusJakartaSans";
    static constexpr int transitionMs = 200;

    // The application's one theme (created at first use).
    static AppTheme& instance();
    static AppTheme* create(QQmlEngine*, QJSEngine*);

    const AppThemeData& data() const { return _data; }
    const CustomDesigns& designs() const { return _designs; }
    const AppTextTheme& textTheme() const { return _data.textTheme; }

    void apply(ThemeType type, const std::optional<QString>& fontFamily = QString(defaultFontFamily));

Q_SIGNALS:
    void changed();

private:
    AppTheme();

    AppThemeData _data;
    CustomDesigns _designs;
    CustomDesigns _from;
    QVariantAnimation _transition;
};

} // namespace lumora
