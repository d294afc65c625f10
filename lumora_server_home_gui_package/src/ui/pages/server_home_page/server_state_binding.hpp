#pragma once

#include "base/base_cubit.hpp"
#include "core/server_gui/server_state.hpp"
#include "ui/pages/server_home_page/server_home_view_model.hpp"

namespace lumora {

// Keeps a ServerHomeViewModel on the current state of a server state holder: hands it the
// current state at once and every new one as it is published, until the binding is destroyed.
class ServerStateBinding {
public:
    ServerStateBinding(BaseCubit<ServerState>& holder, ServerHomeViewModel& viewModel);
    ~ServerStateBinding();
    ServerStateBinding(const ServerStateBinding&) = delete;
    ServerStateBinding& operator=(const ServerStateBinding&) = delete;

private:
    BaseCubit<ServerState>& _holder;
    int _handle;
};

} // namespace lumora
