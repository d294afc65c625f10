#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace lumora {

using Json = nlohmann::ordered_json;

// A record could not be read from JSON: a member had the wrong type or an unknown enum value.
// Decoding never yields a partial record.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json_decoding {

// Each reader yields the fallback when the key is missing or null and fails with
// JsonDecodeError when the value has the wrong JSON type.
const Json& requireObject(const Json& value, const char* record);
std::string readString(const Json& object, const char* key, std::string fallback = {});
// Any JSON number; a real number is truncated toward zero (and held to the 64-bit range).
std::int64_t readInteger(const Json& object, const char* key, std::int64_t fallback = 0);
double readDouble(const Json& object, const char* key, double fallback = 0.0);
// The member itself, or nullptr when it is missing or null.
const Json* find(const Json& object, const char* key);

} // namespace json_decoding
} // namespace lumora
