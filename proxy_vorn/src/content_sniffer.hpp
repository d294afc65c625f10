#pragma once

#include <string_view>

namespace lumora::proxy::content_sniffer {

// How many leading bytes of a file decide its type.
constexpr std::size_t sniffLength = 512;

// The media type recognised from the first bytes of a content, following the WHATWG MIME
// sniffing rules (HTML, XML, PDF, images, audio and video containers such as MP4, WebM and AVI,
// fonts, archives); "text/plain; charset=utf-8" for text without binary bytes, else
// "application/octet-stream". Never empty.
std::string_view detect(std::string_view data);

} // namespace lumora::proxy::content_sniffer
