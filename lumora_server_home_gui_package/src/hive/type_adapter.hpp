#pragma once

#include <typeindex>

#include "hive/binary_reader.hpp"
#include "hive/binary_writer.hpp"

namespace lumora {

// Encodes records of one type for the store; registered with Hive under a small type id.
class TypeAdapterBase {
public:
    virtual ~TypeAdapterBase() = default;
    virtual int typeId() const = 0;
    virtual std::type_index type() const = 0;
};

template <class T>
class TypeAdapter : public TypeAdapterBase {
public:
    virtual T read(BinaryReader& reader) const = 0;
    virtual void write(BinaryWriter& writer, const T& value) const = 0;

    std::type_index type() const final { return typeid(T); }
};

} // namespace lumora
