#pragma once

#include <memory>

#include <QCoro/QCoroTask>

#include "app_controller/app_controller_state.hpp"
#include "base/base_cubit.hpp"
#include "services/storage/fonts_service.hpp"
#include "services/storage/locale_service.hpp"
#include "services/storage/theme_service.hpp"

namespace lumora {

// Holds the application's appearance, read once from the preferences.
class AppControllerCubit : public BaseCubit<AppControllerState> {
public:
    AppControllerCubit(std::shared_ptr<LocaleService> localeService, std::shared_ptr<ThemeService> themeService,
                       std::shared_ptr<FontsService> fontsService);

    // Reads the locale, the theme and the font family and publishes them in one state.
    QCoro::Task<void> init();

private:
    std::shared_ptr<LocaleService> _localeService;
    std::shared_ptr<ThemeService> _themeService;
    std::shared_ptr<FontsService> _fontsService;
};

} // namespace lumora
