/*
 * Answers GET or HEAD on /conversions/<ticket> with JSON about the conversion running for that
 * ticket, read from the shared ConversionLimit. ordered_json keeps the fields in a fixed order:
 * state first, then the size, speed and smaller step of a running conversion, then running and
 * bound for the whole machine.
 */
#include "services/media_stream/conversion_route.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "services/media_stream/conversion_limit.hpp"
#include "services/media_stream/conversion_supervisor.hpp"
#include "services/media_stream/stream_answer.hpp"
#include "web_port/http_request_head.hpp"
#include "web_port/request_target.hpp"

namespace lumora {

ConversionRoute::ConversionRoute(std::shared_ptr<ConversionLimit> limit) : _limit(std::move(limit)) {}

void ConversionRoute::answer(QTcpSocket* socket, const HttpRequestHead& head)
{
    if (StreamAnswer::refuseMethod(socket, head.method())) return;
    const bool headOnly = head.method() == "HEAD";
    const auto target = RequestTarget::parse(head.target());
    const auto segments = target ? target->segmentsUnder(kPrefix) : std::nullopt;
    // A target that does not parse, or anything but exactly one segment after the prefix, gets a
    // 404.
    if (!segments || segments->size() != 1) {
        StreamAnswer::sendText(socket, headOnly, "404 Not Found", "Name a conversion by its ticket.");
        return;
    }
    nlohmann::ordered_json answer;
    const ConversionSupervisor* conversion = _limit->find(segments->front());
    if (!conversion) {
        answer["state"] = "none";
    } else {
        // Slow outranks started: a slow conversion reports "slow" even while it is converting.
        answer["state"] = conversion->isSlow() ? "slow" : conversion->isStarted() ? "converting" : "preparing";
        answer["width"] = conversion->plan().width;
        answer["height"] = conversion->plan().height;
        const auto speed = conversion->speed();
        // Speed is rounded to two decimals: 0.8367 becomes 83.67, then 84, then 0.84. It is null
        // before the first measurement.
        answer["speed"] = speed ? nlohmann::ordered_json(std::round(*speed * 100) / 100) : nlohmann::ordered_json();
        const auto below = conversion->stepDown();
        answer["stepDown"] = below ? nlohmann::ordered_json(*below) : nlohmann::ordered_json();
    }
    // No ticket is given, so every running conversion counts, the asker's own included.
    answer["running"] = _limit->running();
    answer["bound"] = _limit->bound();
    StreamAnswer::send(socket, headOnly, "200 OK", "application/json", QByteArray::fromStdString(answer.dump()));
}

} // namespace lumora
