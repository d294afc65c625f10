#include "services/storages/profile_storage/server_state_storage.hpp"

namespace lumora {

QCoro::Task<std::optional<ServerStateStoreModel>> ServerStateStorage::getState()
{
    auto stored = co_await wrapper([this]() -> QCoro::Task<std::optional<ServerStateStoreModel>> {
        const auto box = co_await baseBox();
        co_return box->get<ServerStateStoreModel>(key());
    });
    co_return stored ? std::move(*stored) : std::nullopt;
}

QCoro::Task<void> ServerStateStorage::saveState(ServerStateStoreModel state)
{
    co_await wrapper([this, state = std::move(state)]() -> QCoro::Task<void> {
        const auto box = co_await baseBox();
        box->put(key(), state);
    });
}

} // namespace lumora
