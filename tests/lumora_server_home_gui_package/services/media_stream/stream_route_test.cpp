/*
 * Checks that StreamRoute reads start seconds and track indexes only from plain unsigned decimal
 * text, and which audio codecs it counts as playable in a browser.
 */
#include <gtest/gtest.h>

#include "services/media_stream/stream_route.hpp"

using lumora::StreamRoute;

namespace {

TEST(StreamRoute, StartsAndTrackNumbersArePlainDecimals)
{
    const std::pair<const char*, std::optional<double>> seconds[] = {
        {"0", 0.0},
        {"5", 5.0},
        {"5.25", 5.25},
        {"007", 7.0},
        {".5", 0.5},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"5.5.5", std::nullopt},
        {".", std::nullopt},
        {" 5", std::nullopt},
        {"0x10", std::nullopt},
    };
    // Leading zeros and a missing whole part pass, but any sign, exponent, second dot, leading
    // space, hex prefix or word like "inf" gives nullopt.
    for (const auto& [text, value] : seconds) EXPECT_EQ(StreamRoute::parseSeconds(text), value) << text;
    const std::pair<const char*, std::optional<int>> indexes[] = {
        {"0", 0}, {"12", 12}, {"", std::nullopt}, {"-1", std::nullopt}, {"1.0", std::nullopt}, {"99999", std::nullopt},
    };
    // An index with a dot fails, and so does one as large as "99999".
    for (const auto& [text, value] : indexes) EXPECT_EQ(StreamRoute::parseIndex(text), value) << text;
    for (const char* codec : {"aac", "mp3"}) EXPECT_TRUE(StreamRoute::browserPlaysAudio(codec)) << codec;
    for (const char* codec : {"ac3", "eac3", "dts", "flac", "vorbis", "truehd", "opus"})
        EXPECT_FALSE(StreamRoute::browserPlaysAudio(codec)) << codec;
}

} // namespace
