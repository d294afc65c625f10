/*
 * Checks the planning and supervision of video conversions. ConversionPlan::decide takes the
 * source picture, what the browser can do, the viewer's wish and the number of cores. It chooses
 * to copy, repackage or convert, and for a conversion it sets the output size and x264 preset;
 * videoArguments turns that choice into FFmpeg video arguments. ConversionSupervisor reads
 * FFmpeg's progress output, passes other messages through, and judges from explicitly passed clock
 * times whether the conversion keeps up. Each supervisor holds a place in a shared ConversionLimit
 * under its ticket, which bounds how many run at once.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "services/media_stream/conversion_limit.hpp"
#include "services/media_stream/conversion_plan.hpp"
#include "services/media_stream/conversion_supervisor.hpp"

using lumora::ConversionLimit;
using lumora::ConversionPlan;
using lumora::ConversionSupervisor;
using Way = ConversionPlan::Way;

namespace {

// One row of the table: the source picture, the browser's abilities, the wished height and the
// cores, then the expected way. outWidth, outHeight and preset are only compared when the expected
// way is convert.
struct Case {
    const char* codec;
    const char* pixelFormat;
    int width;
    int height;
    int rotation;
    bool decodes;
    bool playsFile;
    int wishHeight;
    bool burn;
    int cores;
    Way way;
    int outWidth;
    int outHeight;
    const char* preset;
};

TEST(ConversionPlan, WhatPlaysHowAtWhichSizeAndSpeed)
{
    // Sizes to trace: 3840x1608 under a 1080 wish is bounded by its width, giving 1920 wide and
    // 1608*1920/3840 = 804 high. 321x241 rounds up to the even 322x242. A rotation of 90 or -90
    // swaps the box, giving 1080x1920, while 180 leaves it. A wish of 4000 still gives 1920x1080.
    // On the presets: 8 cores give veryfast, 4 give superfast, and 2 give ultrafast at 1080 but
    // superfast at 480.
    const Case cases[] = {
        // The browser plays the file as it is, or decodes its picture: nothing is converted.
        {"h264", "yuv420p", 1920, 1080, 0, true, true, 1080, false, 8, Way::copy, 0, 0, ""},
        {"h264", "yuv420p", 1920, 1080, 0, true, false, 1080, false, 8, Way::repackage, 0, 0, ""},
        {"hevc", "yuv420p10le", 3840, 2160, -90, true, false, 1080, false, 8, Way::repackage, 0, 0, ""},
        // except H.264 of 10 bits, which no browser decodes whatever it was asked.
        {"h264", "yuv420p10le", 1920, 1080, 0, true, false, 1080, false, 8, Way::convert, 1920, 1080, "veryfast"},
        // A picture it cannot decode: HEVC 8 and 10-bit, H.264 High 10, MPEG-4 Visual (DivX), VC-1.
        {"hevc", "yuv420p", 1920, 1080, 0, false, false, 1080, false, 8, Way::convert, 1920, 1080, "veryfast"},
        {"hevc", "yuv420p10le", 3840, 2160, 0, false, false, 1080, false, 8, Way::convert, 1920, 1080, "veryfast"},
        {"h264", "yuv420p10le", 1280, 720, 0, false, false, 1080, false, 8, Way::convert, 1280, 720, "veryfast"},
        {"mpeg4", "yuv420p", 640, 480, 0, false, false, 1080, false, 8, Way::convert, 640, 480, "veryfast"},
        {"vc1", "yuv420p", 1440, 1080, 0, false, false, 1080, false, 4, Way::convert, 1440, 1080, "superfast"},
        // Never enlarged, sizes even, the aspect kept (a wide film is bounded by its width).
        {"mpeg4", "yuv420p", 321, 241, 0, false, false, 1080, false, 8, Way::convert, 322, 242, "veryfast"},
        {"hevc", "yuv420p", 3840, 1608, 0, false, false, 1080, false, 8, Way::convert, 1920, 804, "veryfast"},
        // A phone's portrait video stands upright: the box stands too.
        {"hevc", "yuv420p", 1920, 1080, -90, false, false, 1080, false, 8, Way::convert, 1080, 1920, "veryfast"},
        {"hevc", "yuv420p10le", 3840, 2160, 90, false, false, 1080, false, 8, Way::convert, 1080, 1920, "veryfast"},
        {"hevc", "yuv420p", 1920, 1080, 180, false, false, 1080, false, 8, Way::convert, 1920, 1080, "veryfast"},
        {"hevc", "yuv420p", 1920, 1080, -90, false, false, 720, false, 8, Way::convert, 720, 1280, "veryfast"},
        // The steps down, and fewer cores: faster presets.
        {"hevc", "yuv420p", 1920, 1080, 0, false, false, 720, false, 8, Way::convert, 1280, 720, "veryfast"},
        {"hevc", "yuv420p", 1920, 1080, 0, false, false, 480, false, 2, Way::convert, 854, 480, "superfast"},
        {"hevc", "yuv420p", 1920, 1080, 0, false, false, 1080, false, 2, Way::convert, 1920, 1080, "ultrafast"},
        {"hevc", "yuv420p", 1920, 1080, 0, false, false, 4000, false, 8, Way::convert, 1920, 1080, "veryfast"},
        // A picture subtitle to burn in needs the picture converted, even one the browser decodes.
        {"h264", "yuv420p", 720, 576, 0, true, true, 1080, true, 8, Way::convert, 720, 576, "veryfast"},
        // Nothing known of the size: the box itself.
        {"hevc", "", 0, 0, 0, false, false, 720, false, 8, Way::convert, 1280, 720, "veryfast"},
    };
    for (const Case& c : cases) {
        // The capability and wish structs use designated initializers, so any field not named
        // keeps its default.
        const auto plan = ConversionPlan::decide({c.codec, c.pixelFormat, c.width, c.height, c.rotation},
                                                 {.decodesPicture = c.decodes, .playsFile = c.playsFile},
                                                 {.height = c.wishHeight, .burnSubtitles = c.burn}, c.cores);
        // Used only to label failure messages with the case.
        const std::string what = std::string(c.codec) + " " + c.pixelFormat + " " + std::to_string(c.width) + "x"
                                 + std::to_string(c.height) + " rotated " + std::to_string(c.rotation) + " wish "
                                 + std::to_string(c.wishHeight) + " on " + std::to_string(c.cores) + " cores";
        EXPECT_EQ(plan.way, c.way) << what << ": " << plan.toString();
        // Size and preset are only checked for conversions, so the remaining checks are skipped
        // for copy and repackage.
        if (c.way != Way::convert) continue;
        EXPECT_EQ(plan.width, c.outWidth) << what;
        EXPECT_EQ(plan.height, c.outHeight) << what;
        EXPECT_EQ(plan.preset.toStdString(), c.preset) << what;
    }
}

TEST(ConversionPlan, BitDepthsAndSteps)
{
    // The bit depth comes from the pixel format name: 10le, 10be and p010 give 10, 12le gives 12,
    // and formats such as nv12, rgb24 and yuva420p give 8.
    const std::pair<const char*, int> depths[] = {
        {"yuv420p", 8}, {"nv12", 8},         {"yuv420p10le", 10}, {"yuv422p10be", 10},
        {"p010le", 10}, {"yuv444p12le", 12}, {"gray10le", 10},    {"rgb24", 8},
        {"", 8},        {"yuva420p", 8},
    };
    for (const auto& [format, depth] : depths) EXPECT_EQ(ConversionPlan::bitDepthOf(format), depth) << format;
    // Each step goes down to the next lower standard height, 1920 to 1080 to 720, and both 720 and
    // 576 go to 480. 480 has no step below it.
    EXPECT_EQ(ConversionPlan::stepBelow(1080), 720);
    EXPECT_EQ(ConversionPlan::stepBelow(1920), 1080);
    EXPECT_EQ(ConversionPlan::stepBelow(720), 480);
    EXPECT_EQ(ConversionPlan::stepBelow(576), 480);
    EXPECT_EQ(ConversionPlan::stepBelow(480), std::nullopt);
}

TEST(ConversionPlan, TheConvertedPictureIsH264EightBitWithKeyFramesEveryTwoSeconds)
{
    // A 4K 10-bit HEVC picture with the default wish is expected to be scaled to 1920x1080, forced
    // to 8-bit yuv420p and encoded with libx264 veryfast. Key frames are forced every two seconds
    // of output time.
    const auto plan = ConversionPlan::decide({"hevc", "yuv420p10le", 3840, 2160, 0}, {.decodesPicture = false}, {}, 8);
    const QString plain = plan.videoArguments().join(' ');
    EXPECT_TRUE(plain.contains("-map 0:V:0 -vf scale=w=1920:h=1080:flags=bicubic,format=yuv420p"))
        << plain.toStdString();
    EXPECT_TRUE(plain.contains("-c:v libx264 -preset veryfast")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("-force_key_frames expr:gte(t,n_forced*2)")) << plain.toStdString();
    // With subtitle stream 3 to burn in, the overlay runs before the scale inside filter_complex,
    // and its labelled output [picture] is mapped instead of 0:V:0.
    const QString burnt = plan.videoArguments(3).join(' ');
    EXPECT_TRUE(burnt.contains("-filter_complex [0:V:0][0:3]overlay=eof_action=pass,scale=w=1920:h=1080"))
        << burnt.toStdString();
    EXPECT_TRUE(burnt.contains("-map [picture]")) << burnt.toStdString();
}

// Progress reports of FFmpeg as "-progress pipe:2" writes them, `film` seconds converted.
QByteArray report(double film)
{
    // out_time_us holds the film seconds in microseconds; for example, 1.5 becomes 1500000. The
    // closing progress=continue line ends each block.
    return "frame=10\nfps=25.0\nout_time_us=" + QByteArray::number(qint64(film * 1e6))
           + "\nout_time=00:00:00.0\nspeed=1x\nprogress=continue\n";
}

TEST(ConversionSupervisor, StepsDownOnlyAfterStayingBelowRealTimeWhileTheViewerKeepsUp)
{
    using namespace std::chrono_literals;
    struct Run {
        const char* what;
        double filmPerSecond; // film seconds converted per wall second
        bool viewerBehind;
        double seconds; // how long it runs
        bool slow;
    };
    // Speeds of 1.6 and 0.8 are film seconds per wall second. At 0.8, running for 10 s counts as
    // slow but 3 s does not. A viewer who is behind, with no progress for 30 s, must not make the
    // conversion count as slow.
    const Run runs[] = {
        {"faster than real time", 1.6, false, 10, false},
        {"below real time for long", 0.8, false, 10, true},
        {"below real time only briefly", 0.8, false, 3, false},
        {"held back by a paused viewer", 0.0, true, 30, false},
    };
    const auto plan = ConversionPlan::decide({"hevc", "yuv420p", 1920, 1080, 0}, {.decodesPicture = false}, {}, 8);
    for (const Run& run : runs) {
        // A new limit and supervisor for each run, since the constructor takes a place in the
        // limit.
        auto limit = std::make_shared<ConversionLimit>(2);
        int ended = 0;
        ConversionSupervisor supervisor(nullptr, limit, "t", plan, "film.mkv", [&ended] { ++ended; });
        // Time is passed in rather than read, so the 500 ms steps stand for wall time without
        // waiting. For example, at 0.8 and a 10 s run there are 21 reports, the last at 8 film
        // seconds.
        auto now = ConversionSupervisor::Clock::time_point{} + 100s;
        QByteArray messages;
        for (double at = 0; at <= run.seconds; at += 0.5) {
            messages += supervisor.read(report(at * run.filmPerSecond), run.viewerBehind, now);
            now += 500ms;
        }
        // Progress blocks are consumed whole: reading only progress must return no messages at
        // all.
        EXPECT_TRUE(messages.isEmpty()) << run.what << ": " << messages.toStdString();
        EXPECT_EQ(supervisor.isSlow(), run.slow) << run.what;
        // When slow, stepDown must name 720, the same height stepBelow(1080) gives for this 1080
        // plan.
        EXPECT_EQ(supervisor.stepDown(), run.slow ? std::optional(720) : std::nullopt) << run.what;
        // Speed is only compared when the viewer keeps up, because a viewer who is behind is fed
        // zero progress.
        if (!run.viewerBehind) EXPECT_NEAR(supervisor.speed().value_or(-1), run.filmPerSecond, 0.01) << run.what;
        // Reading reports must never end the conversion, so the end callback stays at zero calls.
        EXPECT_EQ(ended, 0);
    }
}

TEST(ConversionSupervisor, MessagesPassThroughAndReportsMaySplitAnywhere)
{
    auto limit = std::make_shared<ConversionLimit>(1);
    const auto plan = ConversionPlan::decide({"hevc", "yuv420p", 1280, 720, 0}, {.decodesPicture = false}, {}, 8);
    ConversionSupervisor supervisor(nullptr, limit, "t", plan, "film.mkv", [] {});
    // A diagnostic line sits between the progress blocks. It is fed one byte at a time, 20 ms
    // apart, so the block and line boundaries fall in arbitrary places; only that line must come
    // out, byte for byte, and the speed must become known.
    const QByteArray written = report(0) + "[hevc @ 0x55d] Could not find ref with POC 3\n" + report(1) + report(2);
    QByteArray messages;
    auto now = ConversionSupervisor::Clock::time_point{};
    for (char c : written) {
        messages += supervisor.read(QByteArrayView(&c, 1), false, now);
        now += std::chrono::milliseconds(20);
    }
    EXPECT_EQ(messages.toStdString(), "[hevc @ 0x55d] Could not find ref with POC 3\n");
    EXPECT_TRUE(supervisor.speed().has_value());
}

TEST(ConversionLimit, ABoundFromTheCoresATicketReplacesItsOwnConversion)
{
    // The bound from cores: 1, 2 and 4 cores give 1, 6 and 8 give 2, and 16 give 5.
    for (const auto& [cores, bound] : {std::pair{1, 1}, {2, 1}, {4, 1}, {6, 2}, {8, 2}, {16, 5}})
        EXPECT_EQ(ConversionLimit::boundFor(cores), bound) << cores;
    const auto plan = ConversionPlan::decide({"hevc", "yuv420p", 1280, 720, 0}, {.decodesPicture = false}, {}, 8);
    auto limit = std::make_shared<ConversionLimit>(2);
    int endedA = 0;
    auto a = std::make_unique<ConversionSupervisor>(nullptr, limit, "a", plan, "a.mkv", [&endedA] { ++endedA; });
    auto b = std::make_unique<ConversionSupervisor>(nullptr, limit, "b", plan, "b.mkv", [] {});
    // Constructing the two supervisors alone fills both places of the limit.
    EXPECT_EQ(limit->running(), 2);
    EXPECT_FALSE(limit->hasRoomFor("c"));
    EXPECT_FALSE(limit->hasRoomFor(""));
    // A viewer's own earlier stream makes room for its next one.
    EXPECT_TRUE(limit->hasRoomFor("a"));
    EXPECT_EQ(limit->find("a"), a.get());
    // replace calls a's end callback once, frees its place and unregisters it, so find then
    // returns null.
    limit->replace("a");
    EXPECT_EQ(endedA, 1);
    EXPECT_EQ(limit->running(), 1);
    EXPECT_EQ(limit->find("a"), nullptr);
    a.reset();
    // Destroying a supervisor that was already replaced does not call its end callback a second
    // time.
    EXPECT_EQ(endedA, 1);
    // A conversion whose FFmpeg has ended frees its place while its last bytes still go out.
    b->release();
    // release frees the place and unregisters b while the object lives on, and destroying it later
    // leaves the count at zero.
    EXPECT_EQ(limit->running(), 0);
    EXPECT_EQ(limit->find("b"), nullptr);
    b.reset();
    EXPECT_EQ(limit->running(), 0);
    EXPECT_TRUE(limit->hasRoomFor("c"));
}

} // namespace
