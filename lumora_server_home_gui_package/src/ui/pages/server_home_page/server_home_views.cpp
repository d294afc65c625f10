#include "ui/pages/server_home_page/server_home_views.hpp"

#include <QQmlEngine>

#include "ui/common_views.hpp"

void qml_register_types_Lumora_Server();

namespace lumora {

void ServerHomeViews::setUp(QQmlEngine& engine)
{
    // Referencing the registration keeps the module's types in a static link.
    volatile auto registration = &qml_register_types_Lumora_Server;
    Q_UNUSED(registration);
    CommonViews::setUp(engine);
}

QUrl ServerHomeViews::pageUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Lumora/Server/ServerHomePage.qml"));
}

} // namespace lumora
