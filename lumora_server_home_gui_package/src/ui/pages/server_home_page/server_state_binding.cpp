/*
 * Connects a view model to a state holder for the binding's lifetime: it listens on construction
 * and unlistens on destruction.
 */
#include "ui/pages/server_home_page/server_state_binding.hpp"

namespace lumora {

ServerStateBinding::ServerStateBinding(BaseCubit<ServerState>& holder, ServerHomeViewModel& viewModel)
    : _holder(holder), _handle(holder.listen([&viewModel](const ServerState& state) { viewModel.setState(state); }))
{
    // Listening starts before the current state is pushed, so a state published after construction
    // still reaches the view model.
    viewModel.setState(holder.state());
}

ServerStateBinding::~ServerStateBinding()
{
    if (!_holder.isClosed()) _holder.unlisten(_handle);
}

} // namespace lumora
