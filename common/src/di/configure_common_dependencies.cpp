/*
 * Fills the shared registry. The preferences store is built and awaited first, and every storage
 * service factory is given that same store.
 */
#include "di/configure_common_dependencies.hpp"

#include <QSettings>

#include "app_controller/app_controller_cubit.hpp"
#include "di/di_module.hpp"
#include "di/service_locator.hpp"
#include "services/device_info/device_info_service.hpp"
#include "services/storage/dlna_service.hpp"
#include "services/storage/fonts_service.hpp"
#include "services/storage/locale_service.hpp"
#include "services/storage/theme_service.hpp"
#include "services/storage/web_port_service.hpp"
#include "ui/snack_messages_state.hpp"

namespace lumora {

QCoro::Task<void> configureCommonDependencies()
{
    // A read or format failure escapes here as std::runtime_error, and nothing below gets
    // registered. Calling this function a second time fails with RegistryError.
    co_await locatorCommon.registerFactoryAsync<QSettings>([] { return DiModule().prefs(); });
    // Each request builds a new DeviceInfoService.
    locatorCommon.registerFactory<DeviceInfoService>([] { return std::make_unique<DeviceInfoService>(); });
    // One snack message state is shared by every request.
    locatorCommon.registerSingleton<SnackMessagesState>(std::make_shared<SnackMessagesState>());
    // A new service is made per request, always over the single shared QSettings instance.
    locatorCommon.registerFactory<LocaleService>(
        [] { return std::make_unique<LocaleService>(locatorCommon.get<QSettings>()); });
    locatorCommon.registerFactory<ThemeService>(
        [] { return std::make_unique<ThemeService>(locatorCommon.get<QSettings>()); });
    locatorCommon.registerFactory<FontsService>(
        [] { return std::make_unique<FontsService>(locatorCommon.get<QSettings>()); });
    locatorCommon.registerFactory<WebPortService>(
        [] { return std::make_unique<WebPortService>(locatorCommon.get<QSettings>()); });
    locatorCommon.registerFactory<DlnaService>(
        [] { return std::make_unique<DlnaService>(locatorCommon.get<QSettings>()); });
    // Each request builds a separate cubit with its own fresh services and its own state. A caller
    // that needs a single application-wide controller must keep the instance it got.
    locatorCommon.registerFactory<AppControllerCubit>([] {
        auto localeService = locatorCommon.get<LocaleService>();
        auto themeService = locatorCommon.get<ThemeService>();
        auto fontsService = locatorCommon.get<FontsService>();
        return std::make_unique<AppControllerCubit>(std::move(localeService), std::move(themeService),
                                                    std::move(fontsService));
    });
}

} // namespace lumora
