#pragma once

#include "hive/models/server_state_store_model.hpp"
#include "hive/type_adapter.hpp"

namespace lumora {

// Stores a ServerStateStoreModel as: the number of fields (2), field number 0 and `launched` as
// a boolean value, field number 1 and `currentDirectory` as a text or null value. Reading takes
// any count of fields in any order and ignores unknown field numbers.
class ServerStateStoreModelImplAdapter : public TypeAdapter<ServerStateStoreModel> {
public:
    static constexpr int id = 0;

    int typeId() const override { return id; }
    ServerStateStoreModel read(BinaryReader& reader) const override;
    void write(BinaryWriter& writer, const ServerStateStoreModel& value) const override;
};

} // namespace lumora
