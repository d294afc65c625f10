/*
 * Maps SocketAction values to their JSON names and back, with toString adding the type prefix.
 * Parsing compares the text with jsonText of each entry in kSocketActions, so only actions listed
 * in that array can be parsed.
 */
#include "models/enums/socket_action.hpp"

namespace lumora {

std::string_view jsonText(SocketAction action)
{
    switch (action) {
    case SocketAction::createRoom: return "createRoom";
    case SocketAction::controlVideoFile: return "controlVideoFile";
    case SocketAction::iceCandidate: return "iceCandidate";
    case SocketAction::sessionDescription: return "sessionDescription";
    case SocketAction::updateServerState: return "updateServerState";
    }
    // An out-of-range value yields an empty view.
    return {};
}

std::optional<SocketAction> socketActionFromJson(std::string_view text)
{
    for (auto action : kSocketActions)
        if (jsonText(action) == text) return action;
    return std::nullopt;
}

std::string toString(SocketAction action)
{
    return "SocketAction." + std::string(jsonText(action));
}

} // namespace lumora
