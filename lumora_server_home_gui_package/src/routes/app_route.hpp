#pragma once

#include <QString>
#include <QUrl>

namespace lumora {

// One route of the application: its name, its path and the page it shows (none for a route
// that is declared but has no page).
struct AppRoute {
    QString name;
    QString path;
    QUrl page;

    bool operator==(const AppRoute&) const = default;
};

} // namespace lumora
