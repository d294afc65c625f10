#include "di/configure_common_dependencies.hpp"

#include <QSettings>

#include "app_controller/app_controller_cubit.hpp"
#include "di/di_module.hpp"
#include "di/service_locator.hpp"
#include "services/device_info/device_info_service.hpp"
#include "services/storage/fonts_service.hpp"
#include "services/storage/locale_service.hpp"
#include "services/storage/theme_service.hpp"
#include "ui/snack_messages_state.hpp"

namespace lumora {

QCoro::Task<void> configureCommonDependencies()
{
    ServiceLocator& locator = locatorCommon;
    co_await locator.registerFactoryAsync<QSettings>([] { return DiModule().prefs(); });
    locator.registerFactory<DeviceInfoService>([] { return std::make_unique<DeviceInfoService>(); });
    locator.registerSingleton<SnackMessagesState>(std::make_shared<SnackMessagesState>());
    locator.registerFactory<LocaleService>([&locator] { return std::make_unique<LocaleService>(locator.get<QSettings>()); });
    locator.registerFactory<ThemeService>([&locator] { return std::make_unique<ThemeService>(locator.get<QSettings>()); });
    locator.registerFactory<FontsService>([&locator] { return std::make_unique<FontsService>(locator.get<QSettings>()); });
    locator.registerFactory<AppControllerCubit>([&locator] {
        auto localeService = locator.get<LocaleService>();
        auto themeService = locator.get<ThemeService>();
        auto fontsService = locator.get<FontsService>();
        return std::make_unique<AppControllerCubit>(std::move(localeService), std::move(themeService), std::move(fontsService));
    });
}

} // namespace lumora
