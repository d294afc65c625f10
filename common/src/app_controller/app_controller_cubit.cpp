/*
 * Gives the application's appearance (language, theme and font family) to listeners through one
 * state. `init()` reads all three from their preference services and publishes them together.
 */
#include "app_controller/app_controller_cubit.hpp"

namespace lumora {

AppControllerCubit::AppControllerCubit(std::shared_ptr<LocaleService> localeService,
                                       std::shared_ptr<ThemeService> themeService,
                                       std::shared_ptr<FontsService> fontsService)
    : BaseCubit(AppControllerState()),
      _localeService(std::move(localeService)),
      _themeService(std::move(themeService)),
      _fontsService(std::move(fontsService))
{
}

QCoro::Task<void> AppControllerCubit::init()
{
    const AppLocale locale = _localeService->getLocale();
    const ThemeType themeType = _themeService->getTheme();
    const QString fontFamily = _fontsService->getFontFamily();
    // This is the first emit, so it is published even if it equals the default state. Status and
    // message are left out, so they stay initial and empty. Listeners receive the state only after
    // the caller yields to the event loop.
    emit(
        state().copyWith({.locale = locale, .themeType = themeType, .fontFamily = std::optional<QString>(fontFamily)}));
    co_return;
}

} // namespace lumora
