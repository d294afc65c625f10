#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hive/binary_reader.hpp"
#include "hive/binary_writer.hpp"
#include "hive/hive.hpp"

struct sqlite3;

namespace lumora {

// A named box of the store: one SQLite file in the store's home, one row per key holding the
// record's adapter type id and its bytes. Every write is one transaction on a write-ahead log, so
// a process killed at any moment leaves either the earlier or the new record.
class Box {
public:
    // Opens (creating if needed) the box file. A file that is not a readable database is moved
    // aside to "<file>.corrupt" (replacing an older one) and the open fails; the next open
    // starts an empty box.
    Box(std::string name, std::string filePath);
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box();

    const std::string& name() const { return _name; }
    const std::string& filePath() const { return _filePath; }
    bool isOpen() const { return _db != nullptr; }
    void close();

    // The record under the key, or nothing when the key is absent. Fails when the stored record
    // cannot be read or is not a T.
    template <class T>
    std::optional<T> get(const std::string& key)
    {
        const std::optional<Row> row = _read(key);
        if (!row) return std::nullopt;
        const auto* adapter = dynamic_cast<const TypeAdapter<T>*>(&Hive::adapterFor(row->typeId));
        if (!adapter)
            throw std::runtime_error("The record under '" + key + "' in box '" + _name + "' has another type");
        BinaryReader reader(row->bytes);
        return adapter->read(reader);
    }

    // Stores the record under the key, replacing any earlier one.
    template <class T>
    void put(const std::string& key, const T& value)
    {
        const TypeAdapter<T>& adapter = Hive::adapterOf<T>();
        BinaryWriter writer;
        adapter.write(writer, value);
        _write(key, adapter.typeId(), writer.bytes());
    }

    // Stores raw record bytes under the key, for a given adapter type id.
    void putBytes(const std::string& key, int typeId, const std::vector<std::uint8_t>& bytes)
    {
        _write(key, typeId, bytes);
    }

    std::size_t length();

private:
    struct Row {
        int typeId;
        std::vector<std::uint8_t> bytes;
    };

    void _open();
    std::optional<Row> _read(const std::string& key);
    void _write(const std::string& key, int typeId, const std::vector<std::uint8_t>& bytes);
    void _exec(const char* sql);
    [[noreturn]] void _fail(int code, const std::string& what);

    std::string _name;
    std::string _filePath;
    sqlite3* _db = nullptr;
};

} // namespace lumora
