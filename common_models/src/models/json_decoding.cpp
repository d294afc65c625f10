/*
 * Reads typed members from a decoded JSON object for the models' fromJson functions. find treats a
 * null member like a missing one, and each reader then returns its fallback. Otherwise a reader
 * checks the JSON type and throws JsonDecodeError with a message naming the type found, the type
 * expected and the key.
 */
#include "models/json_decoding.hpp"

#include <cmath>
#include <limits>

namespace lumora::json_decoding {

namespace {
[[noreturn]] void wrongType(const char* key, const char* expected, const Json& value)
{
    // A number under "room_id" read as text gives: type 'number' is not a subtype of type 'String'
    // in "room_id".
    throw JsonDecodeError(std::string("type '") + value.type_name() + "' is not a subtype of type '" + expected
                          + "' in \"" + key + "\"");
}
} // namespace

const Json& requireObject(const Json& value, const char* record)
{
    if (!value.is_object())
        throw JsonDecodeError(std::string("type '") + value.type_name() + "' is not a subtype of type '" + record
                              + "'");
    return value;
}

const Json* find(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string readString(const Json& object, const char* key, std::string fallback)
{
    const Json* value = find(object, key);
    if (!value) return fallback;
    if (!value->is_string()) wrongType(key, "String", *value);
    return value->get<std::string>();
}

std::int64_t readInteger(const Json& object, const char* key, std::int64_t fallback)
{
    const Json* value = find(object, key);
    if (!value) return fallback;
    if (value->is_number_integer()) {
        // An unsigned value above the int64 maximum is clamped to that maximum instead of wrapping
        // on conversion.
        if (value->is_number_unsigned()
            && value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
        return value->get<std::int64_t>();
    }
    if (!value->is_number_float()) wrongType(key, "num", *value);
    const double real = std::trunc(value->get<double>());
    // The bounds are 2^63 written out, and the value is tested before the cast. So 1e19 yields the
    // maximum, while -3.9 truncates to -3.
    if (real >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (real <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(real);
}

double readDouble(const Json& object, const char* key, double fallback)
{
    const Json* value = find(object, key);
    if (!value) return fallback;
    if (!value->is_number()) wrongType(key, "num", *value);
    return value->get<double>();
}

} // namespace lumora::json_decoding
