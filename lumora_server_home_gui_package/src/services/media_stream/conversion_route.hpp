#pragma once

#include <memory>

#include "web_port/web_route.hpp"

namespace lumora {

class ConversionLimit;

// How a viewer's conversion keeps up, asked by the page every few seconds with the ticket its
// stream carried: whether it has started, its speed, and the smaller size to ask for when it
// falls behind. Format: docs/protocols/web-port.md ("/conversions").
class ConversionRoute : public WebRoute {
public:
    static constexpr const char* kPrefix = "/conversions";

    explicit ConversionRoute(std::shared_ptr<ConversionLimit> limit);

    void answer(QTcpSocket* socket, const HttpRequestHead& head) override;

private:
    std::shared_ptr<ConversionLimit> _limit;
};

} // namespace lumora
