/*
 * Sets up the root application object: it registers the shared snack message queue, applies the
 * appearance from the app controller's state and follows its changes, starts the controller's
 * initialisation in the background and attaches the navigation observer before starting the
 * router. The server engine, the home view model and the binding between them are made only when
 * first asked for. shutdown() sets the exit flag so that the view model's stop command does
 * nothing, and the destructor detaches the observer and drops the binding before the controllers
 * close.
 */
#include "server_home_gui.hpp"

#include "app_controller/app_controller_cubit.hpp"
#include "core/server_gui/server_cubit.hpp"
#include "di/locator_server.hpp"
#include "engine/server_engine.hpp"
#include "l10n/localization_helper.hpp"
#include "themes/app_theme.hpp"
#include "ui/pages/server_home_page/server_home_view_model.hpp"
#include "ui/pages/server_home_page/server_state_binding.hpp"
#include "ui/snack_messages_state.hpp"

namespace lumora {

namespace {
// A task that ends at once; it stands in for the stop command while exiting.
QCoro::Task<void> nothing()
{
    co_return;
}
} // namespace

ServerHomeGui::ServerHomeGui(std::shared_ptr<AppRouter> router, QObject* parent)
    : QObject(parent),
      _router(std::move(router)),
      _snackMessages(locatorServer.get<SnackMessagesState>()),
      _appController(locatorServer.create<AppControllerCubit>())
{
    SnackMessagesState::setShared(_snackMessages.get());
    // Applied from the current state first, then again for each state the controller emits.
    _applyAppearance(_appController->state());
    _appController->listen([this](const AppControllerState& state) { _applyAppearance(state); });
    _launch(_appController->init());
    // Attached before start() so that the push of the initial route reaches the observer.
    _router->addObserver(&_observer);
    _router->start();
}

ServerHomeGui::~ServerHomeGui()
{
    _router->removeObserver(&_observer);
    // The binding refers to the cubit and the view model, so it goes while both still exist.
    _binding.reset();
    if (_engine) _engine->controller().close();
    _appController->close();
}

void ServerHomeGui::_applyAppearance(const AppControllerState& state)
{
    AppTheme::instance().apply(state.themeType(), state.fontFamily());
    // Only English is supported: any other language is shown in English.
    LocalizationHelper::instance().setLocale(state.locale());
}

ServerCubit& ServerHomeGui::serverCubit()
{
    if (!_engine) _engine = locatorServer.create<ServerEngine>();
    return _engine->controller();
}

ServerHomeViewModel* ServerHomeGui::homeViewModel()
{
    if (_homeViewModel) return _homeViewModel.get();
    ServerCubit& cubit = serverCubit();
    ServerHomeViewModel::Commands commands = ServerHomeViewModel::commandsFor(cubit);
    // At exit the page's teardown stops nothing: the stored state must keep saying it ran.
    commands.stop = [this, &cubit] { return _exiting ? nothing() : cubit.stop(); };
    _homeViewModel = std::make_unique<ServerHomeViewModel>(std::move(commands));
    _binding = std::make_unique<ServerStateBinding>(cubit, *_homeViewModel);
    return _homeViewModel.get();
}

QCoro::Task<void> ServerHomeGui::shutdown()
{
    // Set before the await, so a stop requested while shutting down already takes the no-op
    // branch.
    _exiting = true;
    if (_engine) co_await _engine->controller().shutdown();
}

void ServerHomeGui::_launch(QCoro::Task<void>&& task)
{
    // Finished tasks are pruned at each launch, so the list holds only work still running plus the
    // newest task.
    _running.remove_if([](const QCoro::Task<void>& t) { return t.isReady(); });
    _running.push_back(std::move(task));
}

} // namespace lumora
