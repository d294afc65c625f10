#pragma once

#include <list>
#include <memory>

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include "routes/observer/app_observer.hpp"
#include "routes/router.hpp"
#include "ui/pages/server_home_page/server_home_view_model.hpp"
#include "ui/snack_messages_state.hpp"

namespace lumora {

class AppControllerCubit;
class AppControllerState;
class ServerCubit;
class ServerEngine;
class ServerStateBinding;

// The root application: applies the appearance settings (theme, language, font), navigates with
// the router (the observer writing each move to the navigation channel) and gives the pages the
// application-wide controllers and the message queue shown above every page.
class ServerHomeGui : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(lumora::AppRouter* router READ router CONSTANT)
    Q_PROPERTY(lumora::SnackMessagesState* snackMessages READ snackMessages CONSTANT)
    Q_PROPERTY(lumora::ServerHomeViewModel* homeViewModel READ homeViewModel CONSTANT)

public:
    explicit ServerHomeGui(std::shared_ptr<AppRouter> router, QObject* parent = nullptr);
    // Closes the controllers.
    ~ServerHomeGui() override;

    static QString title() { return QStringLiteral("Server GUI"); }
    AppRouter* router() const { return _router.get(); }
    SnackMessagesState* snackMessages() const { return _snackMessages.get(); }
    // The home page's view of the server controller; the controller is made at the first call.
    ServerHomeViewModel* homeViewModel();

    AppControllerCubit& appController() { return *_appController; }
    // The server controller, made with its engine at the first call.
    ServerCubit& serverCubit();

    // Ends serving without recording it (the stored state keeps saying the server ran), for the
    // application's exit. The home page's own teardown then stops nothing.
    QCoro::Task<void> shutdown();

private:
    void _applyAppearance(const AppControllerState& state);
    void _launch(QCoro::Task<void>&& task);

    std::shared_ptr<AppRouter> _router;
    AppObserver _observer;
    std::shared_ptr<SnackMessagesState> _snackMessages;
    std::unique_ptr<AppControllerCubit> _appController;
    std::unique_ptr<ServerEngine> _engine;
    std::unique_ptr<ServerHomeViewModel> _homeViewModel;
    std::unique_ptr<ServerStateBinding> _binding;
    bool _exiting = false;
    // Work started without waiting; kept until it ends.
    std::list<QCoro::Task<void>> _running;
};

} // namespace lumora
