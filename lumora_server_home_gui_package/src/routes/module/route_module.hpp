#pragma once

#include <memory>

#include "routes/router.hpp"

namespace lumora {

// Builds the application's router with its route table.
class RouteModule {
public:
    // ServerHomeRoute at "/" (the home page), then ClientModuleRoute (declared, no page).
    std::shared_ptr<AppRouter> router() const;
};

} // namespace lumora
