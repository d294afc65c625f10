#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// What a WebSocket envelope asks for. The JSON text of each value is its name.
enum class SocketAction { createRoom, controlVideoFile, iceCandidate, sessionDescription, updateServerState };

inline constexpr std::array<SocketAction, 5> kSocketActions = {
    SocketAction::createRoom, SocketAction::controlVideoFile, SocketAction::iceCandidate,
    SocketAction::sessionDescription, SocketAction::updateServerState};

std::string_view jsonText(SocketAction action);
// Exact, case-sensitive match of a JSON text; nothing for any other text.
std::optional<SocketAction> socketActionFromJson(std::string_view text);
// "SocketAction.createRoom"
std::string toString(SocketAction action);

} // namespace lumora
