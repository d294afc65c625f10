/*
 * Converts a ServerStateStoreModel to and from a record of numbered fields. The writer emits a
 * field count, then each field number followed by a tagged value. The reader collects the numbered
 * values into a map before checking their types, so field order does not matter.
 */
#include "hive/models/server_state_store_model_impl_adapter.hpp"

#include <map>
#include <stdexcept>

namespace lumora {

ServerStateStoreModel ServerStateStoreModelImplAdapter::read(BinaryReader& reader) const
{
    const int count = reader.readByte();
    std::map<int, HiveValue> fields;
    for (int i = 0; i < count; ++i) {
        const int field = reader.readByte();
        // When a field number repeats, the last value read is kept.
        fields.insert_or_assign(field, reader.read());
    }

    const auto launched = fields.find(0);
    // Field 0 must hold a boolean; if it is absent or has another type, the read fails.
    if (launched == fields.end() || !std::holds_alternative<bool>(launched->second))
        throw std::runtime_error("A stored ServerStateStoreModel needs a boolean field 0 (launched)");

    std::optional<std::string> currentDirectory;
    // A missing or null field 1 gives no folder; any other type fails the read.
    if (const auto directory = fields.find(1); directory != fields.end()) {
        if (const auto* text = std::get_if<std::string>(&directory->second))
            currentDirectory = *text;
        else if (!std::holds_alternative<std::nullptr_t>(directory->second))
            throw std::runtime_error(
                "Field 1 (currentDirectory) of a stored ServerStateStoreModel must be a text or null");
    }
    return ServerStateStoreModel(std::get<bool>(launched->second), std::move(currentDirectory));
}

void ServerStateStoreModelImplAdapter::write(BinaryWriter& writer, const ServerStateStoreModel& value) const
{
    // Example: launched true with no folder writes 02 00 01 01 01 00, which is count 2, field 0,
    // bool tag, true, field 1, null tag.
    writer.writeByte(2);
    writer.writeByte(0);
    writer.writeBool(value.launched());
    writer.writeByte(1);
    if (value.currentDirectory())
        writer.writeString(*value.currentDirectory());
    else
        writer.writeNull();
}

} // namespace lumora
