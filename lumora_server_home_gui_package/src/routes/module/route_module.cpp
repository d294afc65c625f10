#include "routes/module/route_module.hpp"

namespace lumora {

std::shared_ptr<AppRouter> RouteModule::router() const
{
    return std::make_shared<AppRouter>(std::vector<AppRoute>{
        {.name = AppRouter::serverHomeRoute,
         .path = QStringLiteral("/"),
         .page = QUrl(QStringLiteral("qrc:/qt/qml/Lumora/ServerHome/ServerHomePage.qml"))},
        {.name = AppRouter::clientModuleRoute, .path = QStringLiteral("/client-module"), .page = QUrl()},
    });
}

} // namespace lumora
