#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "models/json_decoding.hpp"
#include "utils/copy_with.hpp"

namespace lumora {

// The stored server state: whether the server was running and which video folder was chosen.
class ServerStateStoreModel {
public:
    // The record's name; its box is this name lower-cased.
    static constexpr const char* typeName = "ServerStateStoreModel";

    struct Changes {
        std::optional<bool> launched;
        Nullable<std::string> currentDirectory;
    };

    explicit ServerStateStoreModel(bool launched, std::optional<std::string> currentDirectory = std::nullopt)
        : _launched(launched), _currentDirectory(std::move(currentDirectory))
    {
    }

    bool launched() const { return _launched; }
    const std::optional<std::string>& currentDirectory() const { return _currentDirectory; }

    ServerStateStoreModel copyWith(const Changes& changes) const;
    Json toJson() const;

    bool operator==(const ServerStateStoreModel&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    bool _launched;
    std::optional<std::string> _currentDirectory;
};

} // namespace lumora

template <>
struct std::hash<lumora::ServerStateStoreModel> {
    std::size_t operator()(const lumora::ServerStateStoreModel& v) const { return v.hash(); }
};
