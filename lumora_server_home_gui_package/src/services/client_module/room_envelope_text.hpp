#pragma once

#include <string>

#include "models/message/message_model.hpp"
#include "models/message/room/room_model.hpp"

namespace lumora {

// The compact JSON text of a room envelope, byte for byte what
// compactJson(message.toJson(&RoomModel::toJson)) gives. Every client is sent the same video list,
// so the list's text is kept and reused while the list stays equal (one list per thread).
std::string roomEnvelopeText(const MessageModel<RoomModel>& message);

} // namespace lumora
