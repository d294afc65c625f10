/*
 * Parses command-line flags into Options through two tables of member pointers: string settings in
 * definitions and time limits in timeDefinitions. parse looks each flag name up in both tables and
 * takes its value from after '=' or from the next argument. It writes the value through the
 * matching member pointer, passing time values through parseSeconds first. optionList walks only
 * the string table, which is how the time limits stay out of the help text.
 */
#include "options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora::proxy {
namespace {

struct Definition {
    std::string_view name;
    std::string_view help;
    // parse writes the value through this member pointer, so a new string option needs only a row
    // in the table, with the array size raised to match.
    std::string Options::*field;
};

// In name order, as the option list shows them.
constexpr std::array<Definition, 3> definitions{{
    {"port", "Port number to run the server", &Options::port},
    {"videoLocation", "Location (URL prefix) for videos", &Options::videoLocation},
    {"videoPath", "Path to the video directory (can contain spaces)", &Options::videoPath},
}};

struct TimeDefinition {
    std::string_view name;
    std::chrono::milliseconds Options::*field;
};

// optionList never reads this table; these flags are reached only by name in parse.
constexpr std::array<TimeDefinition, 3> timeDefinitions{{
    {"headTimeout", &Options::headTimeout},
    {"idleTimeout", &Options::idleTimeout},
    {"sendTimeout", &Options::sendTimeout},
}};

const Definition* find(std::string_view name)
{
    for (const auto& definition : definitions) {
        if (definition.name == name) return &definition;
    }
    return nullptr;
}

const TimeDefinition* findTime(std::string_view name)
{
    for (const auto& definition : timeDefinitions) {
        if (definition.name == name) return &definition;
    }
    return nullptr;
}

// A positive number of seconds, at most a year; at least one millisecond.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text)
{
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Rejects empty text, trailing characters, zero, negatives, NaN (which fails seconds > 0) and
    // anything above 365 days, infinity included.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(seconds > 0)
        || seconds > 365.0 * 24 * 3600) {
        return std::nullopt;
    }
    // Fractions truncate to whole milliseconds, and the one-millisecond floor keeps tiny values
    // positive: "1.5" gives 1500 ms, "0.0001" gives 1 ms.
    return std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
}

} // namespace

const char* const Options::usageExample =
    "Usage example:\n"
    "  proxy_vorn --port=8080 --videoPath=\"/path/with spaces\" --videoLocation=\"/video\"\n";

std::string Options::optionList(const std::string& programName)
{
    std::string out = "Usage of " + programName + ":\n";
    for (const auto& definition : definitions) {
        out += "  -";
        out += definition.name;
        out += " string\n    \t";
        out += definition.help;
        out += '\n';
    }
    return out;
}

Options::Outcome Options::parse(const std::string& programName, const std::vector<std::string>& arguments)
{
    Outcome outcome;
    // Every error ends parsing with status 2 and the message followed by the option list; options
    // already read remain in the returned outcome.
    auto fail = [&](const std::string& message) {
        outcome.finished = true;
        outcome.exitStatus = 2;
        outcome.errorText = message + "\n" + optionList(programName);
        return outcome;
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A bare "-", or any argument not starting with '-', ends the options and leaves it and
        // the rest unread.
        if (argument.size() < 2 || argument[0] != '-') break;
        std::size_t dashes = argument[1] == '-' ? 2 : 1;
        if (dashes == 2 && argument.size() == 2) break; // "--" ends the options
        std::string_view name = std::string_view(argument).substr(dashes);
        // Three dashes ("---x") or a name starting with '=' ("-=x") is a syntax error.
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return fail("bad flag syntax: " + argument);
        }
        std::optional<std::string> value;
        // Only the first '=' splits, so "-videoPath=a=b" gets "a=b", and "-port=" gives an empty
        // value.
        if (std::size_t equals = name.find('='); equals != std::string_view::npos) {
            value = std::string(name.substr(equals + 1));
            name = name.substr(0, equals);
        }
        const Definition* definition = find(name);
        const TimeDefinition* timeDefinition = findTime(name);
        if (definition == nullptr && timeDefinition == nullptr) {
            // Help is recognised only once a name matches neither table; it puts the list in
            // errorText with status 0.
            if (name == "help" || name == "h") {
                outcome.finished = true;
                outcome.exitStatus = 0;
                outcome.errorText = optionList(programName);
                return outcome;
            }
            return fail("flag provided but not defined: -" + std::string(name));
        }
        if (!value) {
            if (i + 1 >= arguments.size()) return fail("flag needs an argument: -" + std::string(name));
            // The next argument becomes the value even if it starts with '-': "-port -h" sets port
            // to "-h".
            value = arguments[++i];
        }
        if (timeDefinition != nullptr) {
            auto limit = parseSeconds(*value);
            if (!limit) {
                return fail("invalid value \"" + *value + "\" for flag -" + std::string(name) + ": parse error");
            }
            outcome.options.*(timeDefinition->field) = *limit;
            continue;
        }
        outcome.options.*(definition->field) = std::move(*value);
    }
    return outcome;
}

} // namespace lumora::proxy
