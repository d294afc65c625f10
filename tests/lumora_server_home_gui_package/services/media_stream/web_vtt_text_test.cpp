/*
 * Checks WebVttText against fixed inputs. shifted moves each cue timing back by a start offset in
 * seconds, drops cues that end at or before that offset, keeps NOTE blocks and turns CRLF into LF.
 * parseTime and formatTime convert between seconds and the two accepted time forms.
 */
#include <gtest/gtest.h>

#include "services/media_stream/web_vtt_text.hpp"

using lumora::WebVttText;

namespace {

TEST(WebVttText, CuesMoveBackByTheStartAndThoseAlreadyOverAreDropped)
{
    // The input mixes MM:SS.mmm and HH:MM:SS.mmm timings, a cue identifier, cue settings and a
    // two-line cue, all with CRLF endings. The last cue has no blank line after it.
    const QByteArray text = "WEBVTT\r\n\r\n"
                            "00:01.000 --> 00:03.000\r\nHello there\r\n\r\n"
                            "NOTE kept as it is\r\n\r\n"
                            "cue-2\r\n00:06.500 --> 00:08.000 align:start\r\nSecond cue\r\ntwo lines\r\n\r\n"
                            "01:00:00.000 --> 01:00:02.250\r\nAn hour in\r\n";
    struct Case {
        double start;
        QByteArray expected;
    };
    // With start 0 the input comes back with only its line endings changed. Any other start
    // rewrites each kept timing in full HH:MM:SS.mmm form and ends each cue with a blank line. For
    // example, at 2 the timing 00:06.500 becomes 00:00:04.500 and 01:00:00.000 becomes
    // 00:59:58.000.
    const Case cases[] = {
        {0, QByteArray(text).replace("\r\n", "\n")},
        {2, "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHello there\n\nNOTE kept as it is\n\n"
            "cue-2\n00:00:04.500 --> 00:00:06.000 align:start\nSecond cue\ntwo lines\n\n"
            "00:59:58.000 --> 01:00:00.250\nAn hour in\n\n"},
        // A cue ending exactly at the start is over.
        {3,
         "WEBVTT\n\nNOTE kept as it is\n\ncue-2\n00:00:03.500 --> 00:00:05.000 align:start\nSecond cue\ntwo lines\n\n"
         "00:59:57.000 --> 00:59:59.250\nAn hour in\n\n"},
        {3600.5, "WEBVTT\n\nNOTE kept as it is\n\n00:00:00.000 --> 00:00:01.750\nAn hour in\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(WebVttText::shifted(text, c.start), c.expected) << c.start;
}

TEST(WebVttText, AnArrowInCueTextIsWrittenSoThePlayerKeepsTheCue)
{
    // A line holding '-->' inside cue text could otherwise be read as a timing line. shifted
    // writes it as '--&gt;' even at start 0, and leaves '<--' and the real timing lines as they
    // are.
    const QByteArray text = "WEBVTT\n\n00:01.000 --> 00:03.000\nHe said --> go\n-->\n\n"
                            "cue-2\n00:04.000 --> 00:05.000\nthen <-- and -->\n";
    const std::pair<double, QByteArray> cases[] = {
        {0, "WEBVTT\n\n00:01.000 --> 00:03.000\nHe said --&gt; go\n--&gt;\n\n"
            "cue-2\n00:04.000 --> 00:05.000\nthen <-- and --&gt;\n"},
        {0.5, "WEBVTT\n\n00:00:00.500 --> 00:00:02.500\nHe said --&gt; go\n--&gt;\n\n"
              "cue-2\n00:00:03.500 --> 00:00:04.500\nthen <-- and --&gt;\n\n"},
    };
    for (const auto& [start, expected] : cases) EXPECT_EQ(WebVttText::shifted(text, start), expected) << start;
}

TEST(WebVttText, TimesAreReadOnlyInTheirTwoForms)
{
    // Only MM:SS.mmm and HH:MM:SS.mmm with exactly three fraction digits parse. A short fraction,
    // bare seconds, non-digits, empty text and four fields all give nullopt.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"00:01.000", 1.0},
        {"01:02:03.456", 3723.456},
        {"12:00.5", std::nullopt},
        {"1.000", std::nullopt},
        {"aa:01.000", std::nullopt},
        {"", std::nullopt},
        {"00:00:00:01.000", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(WebVttText::parseTime(text), seconds) << text;
    // formatTime writes three fraction digits, so 3723.4564 prints as .456, and a negative input
    // is clamped to zero.
    EXPECT_EQ(WebVttText::formatTime(3723.4564), "01:02:03.456");
    EXPECT_EQ(WebVttText::formatTime(-2), "00:00:00.000");
}

} // namespace
