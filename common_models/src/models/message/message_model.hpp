/*
 * Defines the generic WebSocket envelope MessageModel<T>. It holds an action, a success flag, a
 * message, a token and optional data of type T, and offers copying with changes, JSON encoding,
 * equality, hashing and a text form. hash and toString call T's hash() and T::typeName, and the
 * defaulted equality needs T's operator==. toJson takes the encoder for T as an argument.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "models/enums/socket_action.hpp"
#include "models/json_decoding.hpp"
#include "utils/copy_with.hpp"
#include "utils/hashing.hpp"
#include "utils/text_form.hpp"

namespace lumora {

// The text the server sends between envelopes to keep a connection alive: {"type":"ping"}.
inline constexpr const char* kHeartbeatText = R"({"type":"ping"})";

// The envelope of the client protocol, generic over its data.
template <class T>
class MessageModel {
public:
    struct Changes {
        std::optional<SocketAction> action;
        std::optional<bool> success;
        std::optional<std::string> message;
        std::optional<std::string> token;
        Nullable<T> data;
    };

    MessageModel(SocketAction action, bool success, std::string message, std::string token, std::optional<T> data)
        : _action(action),
          _success(success),
          _message(std::move(message)),
          _token(std::move(token)),
          _data(std::move(data))
    {
    }

    SocketAction action() const { return _action; }
    bool success() const { return _success; }
    const std::string& message() const { return _message; }
    const std::string& token() const { return _token; }
    const std::optional<T>& data() const { return _data; }

    MessageModel copyWith(const Changes& changes) const
    {
        return MessageModel(changed(changes.action, _action), changed(changes.success, _success),
                            changed(changes.message, _message), changed(changes.token, _token),
                            changed(changes.data, _data));
    }

    // Members in protocol order; absent data is written as null.
    Json toJson(const std::function<Json(const T&)>& toJsonT) const
    {
        // Json is nlohmann::ordered_json, which keeps insertion order, so assigning the keys in
        // this sequence fixes their order in the output text.
        Json json = Json::object();
        json["action"] = std::string(jsonText(_action));
        json["success"] = _success;
        json["message"] = _message;
        json["token"] = _token;
        // The caller's toJsonT encodes the data, e.g. a lambda returning file.toJson() for a
        // FileControl.
        json["data"] = _data ? toJsonT(*_data) : Json(nullptr);
        return json;
    }

    bool operator==(const MessageModel&) const = default;
    std::size_t hash() const
    {
        // The action is hashed as its underlying int, and absent data contributes 0.
        return hashFields(static_cast<int>(_action), _success, _message, _token, _data ? _data->hash() : 0);
    }
    std::string toString() const
    {
        // T::typeName names the data type in the text, e.g. MessageModel<FileControl>(action: ...;
        // message and token are inserted as they are.
        return std::string("MessageModel<") + T::typeName + ">(action: " + textOf(_action) + ", success: "
               + textOf(_success) + ", message: " + _message + ", token: " + _token + ", data: " + textOf(_data) + ")";
    }

private:
    SocketAction _action;
    bool _success;
    std::string _message;
    std::string _token;
    std::optional<T> _data;
};

} // namespace lumora
