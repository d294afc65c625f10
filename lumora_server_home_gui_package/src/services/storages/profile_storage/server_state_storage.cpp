/*
 * Reads and writes the one server-state record through the repository's box, with each access run
 * inside wrapper(). getState() unwraps wrapper's outer optional, so an empty result from wrapper
 * and a missing record both come back as nothing.
 */
#include "services/storages/profile_storage/server_state_storage.hpp"

namespace lumora {

QCoro::Task<std::optional<ServerStateStoreModel>> ServerStateStorage::getState()
{
    // A named action: g++ 12 destroys lambda temporaries inside a co_await expression twice.
    auto read = [this]() -> QCoro::Task<std::optional<ServerStateStoreModel>> {
        const auto box = co_await baseBox();
        co_return box->get<ServerStateStoreModel>(key());
    };
    std::optional<std::optional<ServerStateStoreModel>> stored = co_await wrapper(std::move(read));
    if (!stored) co_return std::nullopt;
    co_return std::move(*stored);
}

QCoro::Task<void> ServerStateStorage::saveState(ServerStateStoreModel state)
{
    // The state is moved into the lambda's capture, so the write owns its copy until wrapper runs
    // it.
    return wrapper([this, state = std::move(state)]() -> QCoro::Task<void> {
        const auto box = co_await baseBox();
        box->put(key(), state);
    });
}

} // namespace lumora
