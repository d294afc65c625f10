/*
 * Holds the computer name as an immutable value that supports copy-on-change, equality, hashing
 * and a printable form.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumora {

// What the announcement needs to know about this computer.
class DeviceInfoModel {
public:
    static constexpr const char* typeName = "DeviceInfoModel";

    // A field left empty keeps its current value in copyWith.
    struct Changes {
        std::optional<std::string> computerName;
    };

    DeviceInfoModel() = default;
    explicit DeviceInfoModel(std::string computerName) : _computerName(std::move(computerName)) {}

    // The computer's user-visible name.
    const std::string& computerName() const { return _computerName; }

    DeviceInfoModel copyWith(const Changes& changes) const;
    // The defaulted equality compares the name alone.
    bool operator==(const DeviceInfoModel&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string _computerName;
};

} // namespace lumora

// Forwards to hash() so the model can serve as a key in std::unordered_map and std::unordered_set.
template <>
struct std::hash<lumora::DeviceInfoModel> {
    std::size_t operator()(const lumora::DeviceInfoModel& v) const { return v.hash(); }
};
