/*
 * Reads and writes HTTP dates. parse tries the three forms in turn; each parser walks a Reader
 * through fixed texts, names and digit fields, then hands the pieces to toTime, which checks
 * ranges and converts them as UTC. format writes the IMF-fixdate form through formatted and keeps
 * the last result per thread. representable bounds the times whose year fits four digits.
 */
#include "http_date.hpp"

#include <array>
#include <algorithm>
#include <charconv>
#include <cstdio>

namespace lumora::proxy::http_date {
namespace {

constexpr std::array<std::string_view, 7> shortDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> longDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads from the front of `text` what each step expects; any mismatch spoils the whole parse.
class Reader {
public:
    explicit Reader(std::string_view text) : _text(text) {}

    bool literal(std::string_view expected)
    {
        if (!_text.starts_with(expected)) return false;
        _text.remove_prefix(expected.size());
        return true;
    }

    template <std::size_t N>
    std::optional<int> name(const std::array<std::string_view, N>& names)
    {
        // Names are tried in table order and the first that matches the front of the text wins.
        // The index is the value, so "Mar" gives 2, which matches tm_mon counting from 0.
        for (std::size_t i = 0; i < N; ++i) {
            if (literal(names[i])) return static_cast<int>(i);
        }
        return std::nullopt;
    }

    // Exactly `width` digits; a leading blank counts as a digit place when `blankPadded`.
    std::optional<int> number(std::size_t width, bool blankPadded = false)
    {
        if (_text.size() < width) return std::nullopt;
        std::string_view digits = _text.substr(0, width);
        // This is for asctime's day: " 6" drops the blank and reads 6, and "06" also reads 6.
        // Either way two characters are consumed.
        if (blankPadded && digits.front() == ' ') digits.remove_prefix(1);
        int value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole field must be read: for "1a", from_chars stops before the end, so the field
        // fails.
        if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        _text.remove_prefix(width);
        return value;
    }

    bool atEnd() const { return _text.empty(); }

private:
    std::string_view _text;
};

std::optional<std::time_t> toTime(int year, int month, int day, int hour, int minute, int second)
{
    // A second of 60 is let through for a leap second. The month is already a table index from 0
    // to 11.
    if (month < 0 || month > 11 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the parts as UTC, with no time zone lookup.
    return timegm(&parts);
}

std::optional<std::time_t> parseImfFixdate(std::string_view text)
{
    Reader in(text);
    if (!in.name(shortDays) || !in.literal(", ")) return std::nullopt;
    auto day = in.number(2);
    if (!day || !in.literal(" ")) return std::nullopt;
    auto month = in.name(months);
    if (!month || !in.literal(" ")) return std::nullopt;
    auto year = in.number(4);
    if (!year || !in.literal(" ")) return std::nullopt;
    auto hour = in.number(2);
    if (!hour || !in.literal(":")) return std::nullopt;
    auto minute = in.number(2);
    if (!minute || !in.literal(":")) return std::nullopt;
    auto second = in.number(2);
    // The text must end right after " GMT"; any trailing character rejects this form.
    if (!second || !in.literal(" GMT") || !in.atEnd()) return std::nullopt;
    return toTime(*year, *month, *day, *hour, *minute, *second);
}

std::optional<std::time_t> parseRfc850(std::string_view text)
{
    Reader in(text);
    if (!in.name(longDays) || !in.literal(", ")) return std::nullopt;
    auto day = in.number(2);
    if (!day || !in.literal("-")) return std::nullopt;
    auto month = in.name(months);
    if (!month || !in.literal("-")) return std::nullopt;
    auto year = in.number(2);
    if (!year || !in.literal(" ")) return std::nullopt;
    auto hour = in.number(2);
    if (!hour || !in.literal(":")) return std::nullopt;
    auto minute = in.number(2);
    if (!minute || !in.literal(":")) return std::nullopt;
    auto second = in.number(2);
    if (!second || !in.literal(" GMT") || !in.atEnd()) return std::nullopt;
    // Two-digit years: "94" becomes 1994 and "23" becomes 2023. 69 is the first value read as
    // 19xx.
    int fullYear = *year + (*year < 69 ? 2000 : 1900);
    return toTime(fullYear, *month, *day, *hour, *minute, *second);
}

std::optional<std::time_t> parseAsctime(std::string_view text)
{
    Reader in(text);
    if (!in.name(shortDays) || !in.literal(" ")) return std::nullopt;
    auto month = in.name(months);
    if (!month || !in.literal(" ")) return std::nullopt;
    auto day = in.number(2, true);
    if (!day || !in.literal(" ")) return std::nullopt;
    auto hour = in.number(2);
    if (!hour || !in.literal(":")) return std::nullopt;
    auto minute = in.number(2);
    if (!minute || !in.literal(":")) return std::nullopt;
    auto second = in.number(2);
    if (!second || !in.literal(" ")) return std::nullopt;
    auto year = in.number(4);
    // asctime puts the year last and carries no "GMT".
    if (!year || !in.atEnd()) return std::nullopt;
    return toTime(*year, *month, *day, *hour, *minute, *second);
}

std::string formatted(std::time_t time)
{
    std::tm parts{};
    gmtime_r(&time, &parts);
    // By hand: strftime's %Y writes the year 23 as "23", which no date form reads back.
    char text[64];
    // The modulo keeps the table indexes in range, and %04d pads the year 23 to "0023".
    int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                               shortDays[parts.tm_wday % 7].data(), parts.tm_mday, months[parts.tm_mon % 12].data(),
                               parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    // snprintf returns a negative length on an encoding error; max turns that into an empty
    // string.
    return {text, static_cast<std::size_t>(std::max(length, 0))};
}

} // namespace

std::string format(std::time_t time)
{
    // Replies to the same file, and the Date of one second, repeat the last text.
    thread_local std::time_t lastTime = 0;
    thread_local std::string lastText;
    // The empty check keeps a first call with time 0 from returning the unset cache.
    if (time == lastTime && !lastText.empty()) return lastText;
    lastText = formatted(time);
    lastTime = time;
    return lastText;
}

bool representable(std::time_t time)
{
    // From 0000-01-01 00:00:00 to 9999-12-31 23:59:59 UTC: four-digit years.
    constexpr std::time_t first = -62167219200;
    constexpr std::time_t last = 253402300799;
    return time >= first && time <= last;
}

std::optional<std::time_t> parse(std::string_view text)
{
    // Each parser demands the whole text, so "Sunday, ..." fails here: after "Sun", the text holds
    // "day" rather than ", ".
    if (auto time = parseImfFixdate(text)) return time;
    if (auto time = parseRfc850(text)) return time;
    return parseAsctime(text);
}

} // namespace lumora::proxy::http_date
