#include "ui/pages/server_home_page/server_home_views.hpp"

#include <QQmlEngine>

#include "ui/common_views.hpp"

void qml_register_types_Lumora_ServerHome();

namespace lumora {

void ServerHomeViews::setUp(QQmlEngine& engine)
{
    // Referencing the registration keeps the module's types in a static link.
    volatile auto registration = &qml_register_types_Lumora_ServerHome;
    Q_UNUSED(registration);
    CommonViews::setUp(engine);
}

QUrl ServerHomeViews::pageUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Lumora/ServerHome/ServerHomePage.qml"));
}

} // namespace lumora
