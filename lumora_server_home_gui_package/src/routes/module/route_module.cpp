/*
 * Builds the router with a fixed table of two routes; AppRouter::start pushes "/", so the home
 * page is shown first.
 */
#include "routes/module/route_module.hpp"

#include "ui/pages/server_home_page/server_home_views.hpp"

namespace lumora {

std::shared_ptr<AppRouter> RouteModule::router() const
{
    // The client-module route has an empty page URL, so currentPage is empty while that route is
    // on top.
    return std::make_shared<AppRouter>(std::vector<AppRoute>{
        {.name = AppRouter::serverHomeRoute, .path = QStringLiteral("/"), .page = ServerHomeViews::pageUrl()},
        {.name = AppRouter::clientModuleRoute, .path = QStringLiteral("/client-module"), .page = QUrl()},
    });
}

} // namespace lumora
