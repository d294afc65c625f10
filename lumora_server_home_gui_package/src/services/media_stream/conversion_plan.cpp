#include "services/media_stream/conversion_plan.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace lumora {

namespace {

constexpr std::array kSteps{1080, 720, 480};

int even(double value)
{
    return std::max(2, int(std::lround(value / 2)) * 2);
}

} // namespace

int ConversionPlan::bitDepthOf(const std::string& pixelFormat)
{
    // "yuv420p10le", "p010le", "gray12be": the digits before the byte order name the depth.
    std::string name = pixelFormat;
    if (name.ends_with("le") || name.ends_with("be")) name.resize(name.size() - 2);
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    if (digits == name.size() || digits == 0 || name.size() - digits > 3) return 8;
    const int depth = std::stoi(name.substr(digits));
    // In "yuv420p" and "nv12" the digits say how the colours are sampled, not their depth.
    const bool isDepth = name[digits - 1] == 'p' || name.starts_with("gray");
    return isDepth && depth >= 9 && depth <= 16 ? depth : 8;
}

std::optional<int> ConversionPlan::stepBelow(int height)
{
    for (int step : kSteps)
        if (step < height) return step;
    return std::nullopt;
}

ConversionPlan ConversionPlan::decide(const Picture& picture, const Browser& browser, const Wish& wish, int cores)
{
    ConversionPlan plan;
    if (!wish.burnSubtitles && browser.playsFile) return plan;
    // No browser decodes H.264 of more than 8 bits (High 10), whatever a page guessed from the
    // codec's name; its picture would stay black.
    const bool decodes = browser.decodesPicture && !(picture.codec == "h264" && bitDepthOf(picture.pixelFormat) > 8);
    if (!wish.burnSubtitles && decodes) {
        plan.way = Way::repackage;
        return plan;
    }
    plan.way = Way::convert;

    // The size once upright: a phone's portrait video is stored lying down.
    const bool turned = std::abs(picture.rotation) % 180 == 90;
    const int width = turned ? picture.height : picture.width;
    const int height = turned ? picture.width : picture.height;
    // "1080p" is a 16:9 box around the picture, standing or lying like it; never enlarged.
    const int shortSide = std::clamp(std::min(wish.height, kLargest), 2, kLargest);
    const int longSide = shortSide * 16 / 9;
    const bool portrait = height > width;
    const int boxWidth = portrait ? shortSide : longSide;
    const int boxHeight = portrait ? longSide : shortSide;
    if (width <= 0 || height <= 0) {
        plan.width = boxWidth;
        plan.height = boxHeight;
    } else {
        const double scale = std::min({1.0, double(boxWidth) / width, double(boxHeight) / height});
        plan.width = even(width * scale);
        plan.height = even(height * scale);
    }

    // libx264's presets trade size for speed; each step is about twice as fast as the one
    // before. A few cores converting a full HD picture need the faster ones to keep up.
    const bool large = std::min(plan.width, plan.height) > 720;
    if (cores >= 6)
        plan.preset = QStringLiteral("veryfast");
    else if (cores >= 3 || !large)
        plan.preset = QStringLiteral("superfast");
    else
        plan.preset = QStringLiteral("ultrafast");
    return plan;
}

QStringList ConversionPlan::videoArguments(std::optional<int> burnSubtitle) const
{
    // FFmpeg turns a rotated picture upright itself (its autorotation comes before these
    // filters), so the size is the upright one and the output carries no rotation.
    const QString picture =
        "scale=w=" + QString::number(width) + ":h=" + QString::number(height) + ":flags=bicubic,format=yuv420p";
    QStringList arguments;
    if (burnSubtitle) {
        // Subtitle pictures are drawn at the film's own size, so they are laid over it first.
        arguments << "-filter_complex"
                  << "[0:V:0][0:" + QString::number(*burnSubtitle) + "]overlay=eof_action=pass," + picture + "[picture]"
                  << "-map"
                  << "[picture]";
    } else {
        arguments << "-map"
                  << "0:V:0"
                  << "-vf" << picture;
    }
    // A key frame every 2 s: fragments come out steadily and a new stream can begin anywhere
    // near the time asked. The rate cap keeps a busy scene within what a home network carries.
    arguments << "-c:v"
              << "libx264"
              << "-preset" << preset << "-crf"
              << "21"
              << "-maxrate"
              << "10M"
              << "-bufsize"
              << "20M"
              << "-profile:v"
              << "high"
              << "-force_key_frames"
              << "expr:gte(t,n_forced*2)";
    return arguments;
}

std::string ConversionPlan::toString() const
{
    switch (way) {
    case Way::copy: return "copy";
    case Way::repackage: return "repackage";
    case Way::convert: break;
    }
    return "convert " + std::to_string(width) + "x" + std::to_string(height) + " " + preset.toStdString();
}

} // namespace lumora
