/*
 * Makes the state the routes share and adds the stream, subtitle and conversion routes to the
 * port. That state is one probe cache, one key frame lookup running the configured helper, one
 * stream budget and one conversion limit.
 */
#include "services/media_stream/media_stream_routes.hpp"

#include "services/media_stream/conversion_limit.hpp"
#include "services/media_stream/conversion_route.hpp"
#include "services/media_stream/key_frame_lookup.hpp"
#include "services/media_stream/media_probe_cache.hpp"
#include "services/media_stream/stream_route.hpp"
#include "services/media_stream/subtitle_route.hpp"
#include "utils/logger.hpp"
#include "web_port/web_port.hpp"

namespace lumora {

std::shared_ptr<StreamBudget> MediaStreamRoutes::addTo(WebPort& port, ServedVideos& videos, MediaToolSettings settings)
{
    // A caller's limit is kept, so streams started elsewhere count against the same one.
    if (!settings.conversions)
        settings.conversions = std::make_shared<ConversionLimit>(ConversionLimit::fromEnvironment());
    const auto probes = std::make_shared<MediaProbeCache>();
    auto helperOptions = KeyFrameLookup::defaultOptions();
    helperOptions.program = settings.mediaHelper;
    const auto keyFrames = std::make_shared<KeyFrameLookup>(std::move(helperOptions));
    auto budget = std::make_shared<StreamBudget>(
        StreamBudget::limitsFor({.total = settings.streamLimit, .perClient = settings.streamLimitPerClient}));
    // The limits logged are those the budget holds after limitsFor(), not the settings, which may
    // be 0.
    logger.i("Streams and subtitle conversions: at most " + std::to_string(budget->limits().total) + " at once, "
             + std::to_string(budget->limits().perClient) + " for one client.");
    // Only the stream route gets the key frame lookup; it shares the probe cache and budget with
    // the subtitle route.
    port.addRoute(StreamRoute::kPrefix, std::make_shared<StreamRoute>(videos, probes, keyFrames, settings, budget));
    port.addRoute(SubtitleRoute::kPrefix, std::make_shared<SubtitleRoute>(videos, probes, settings, budget));
    port.addRoute(ConversionRoute::kPrefix, std::make_shared<ConversionRoute>(settings.conversions));
    return budget;
}

} // namespace lumora
