#pragma once

#include <optional>

#include <QCoro/QCoroTask>

#include "hive/hive_base_repository.hpp"
#include "hive/models/server_state_store_model.hpp"

namespace lumora {

// The stored server state: one record under "key_serverstatestoremodel" in the box
// "serverstatestoremodel". Never fails: a failure is logged and reads as nothing stored.
class ServerStateStorage : public HiveBaseRepository<ServerStateStoreModel> {
public:
    QCoro::Task<std::optional<ServerStateStoreModel>> getState();
    // Completes once the record is stored; writes are applied in the order they are issued.
    QCoro::Task<void> saveState(ServerStateStoreModel state);
};

} // namespace lumora
