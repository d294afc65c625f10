#pragma once

namespace lumora {

// Reserved for peer-to-peer streaming between a client and the server. Every client session
// holds one from its creation; it has no operations yet.
class WebRtcService {};

} // namespace lumora
