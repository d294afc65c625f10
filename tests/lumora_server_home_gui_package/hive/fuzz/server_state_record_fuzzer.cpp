// Arbitrary bytes as a stored ServerStateStoreModel record (a damaged or foreign store file): the
// adapter either reads a record or fails with an error the store can report, never reads past
// the bytes, and what it reads is written and read back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "hive/binary_reader.hpp"
#include "hive/binary_writer.hpp"
#include "hive/models/server_state_store_model_impl_adapter.hpp"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const lumora::ServerStateStoreModelImplAdapter adapter;
    lumora::BinaryReader reader(std::span<const std::uint8_t>(data, size));
    std::optional<lumora::ServerStateStoreModel> record;
    try {
        record = adapter.read(reader);
    } catch (const std::runtime_error&) {
        // NotEnoughBytesError and the adapter's own refusals: the store reports these.
        return 0;
    }
    require(reader.availableBytes() <= size);

    lumora::BinaryWriter writer;
    adapter.write(writer, *record);
    const std::vector<std::uint8_t>& bytes = writer.bytes();
    lumora::BinaryReader again(bytes);
    require(adapter.read(again) == *record);
    require(again.availableBytes() == 0);
    return 0;
}
