/*
 * Gives doubles, JSON and thrown errors their text forms. compactJson walks a JSON value itself,
 * writing containers and whole reals here and handing every other leaf to nlohmann's serializer,
 * which writes into the same string.
 */
#include "utils/text_form.hpp"

#include <charconv>
#include <cmath>

namespace lumora {

namespace {

bool isWholeNumber(double value)
{
    // NaN and infinities count as not whole, so they never take the fixed-digit form.
    return std::isfinite(value) && std::trunc(value) == value;
}

// Every digit up to the point, as a reader expects of a length or a size: 1e15 is
// "1000000000000000.0", never "1e+15". The largest double takes 309 digits.
void appendWholeNumber(std::string& out, double value)
{
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // A whole value in fixed format has no point, so ".0" is added: 5 becomes "5.0".
    out.append(buffer, end).append(".0");
}

using Json = nlohmann::ordered_json;
using Serializer = nlohmann::detail::serializer<Json>;

// nlohmann's writer, except for whole real numbers, which it puts in exponent form from 1e15 on.
void writeCompact(const Json& value, Serializer& leaves, std::string& out)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (!first) out += ',';
            first = false;
            // A key is dumped as a JSON string, so it gets quotes and escaping like any other
            // string.
            leaves.dump(Json(member.key()), false, false, 0);
            out += ':';
            writeCompact(member.value(), leaves, out);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            writeCompact(element, leaves, out);
        }
        out += ']';
        return;
    }
    case Json::value_t::number_float:
        if (isWholeNumber(value.get<double>())) {
            appendWholeNumber(out, value.get<double>());
            return;
        }
        break;
    default: break;
    }
    // Strings, integers, booleans, null and non-whole reals are written by nlohmann unchanged.
    leaves.dump(value, false, false, 0);
}

} // namespace

std::string doubleText(double value)
{
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    std::string text;
    if (isWholeNumber(value)) {
        appendWholeNumber(text, value);
        return text;
    }
    char buffer[64];
    // Without a format, to_chars gives the shortest text that reads back to the same double, such
    // as 1.5 or 1e-07.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return text.assign(buffer, end);
}

std::string compactJson(const nlohmann::ordered_json& value)
{
    std::string text;
    // The serializer and writeCompact both append to text, so the output keeps the order of the
    // calls.
    Serializer leaves(nlohmann::detail::output_adapter<char>(text), ' ', Json::error_handler_t::replace);
    writeCompact(value, leaves, text);
    return text;
}

std::string textOf(const std::exception_ptr& error)
{
    if (!error) return "null";
    try {
        // Rethrowing is the only way to look inside an exception_ptr; each catch clause maps one
        // kind of thrown value to text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text;
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace lumora
