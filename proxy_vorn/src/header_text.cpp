#include "header_text.hpp"

#include <map>
#include <vector>

namespace lumora::proxy::header_text {
namespace {

bool isTokenChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
    }
}

} // namespace

std::string canonicalName(std::string_view name)
{
    for (unsigned char c : name) {
        if (!isTokenChar(c)) return std::string(name);
    }
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        upper = c == '-';
    }
    return out;
}

std::string mapText(const boost::beast::http::fields& fields)
{
    std::map<std::string, std::vector<std::string_view>> sorted;
    for (const auto& field : fields) {
        std::string name = canonicalName(field.name_string());
        if (name == "Host") continue;
        sorted[std::move(name)].push_back(field.value());
    }
    std::string out = "map[";
    bool first = true;
    for (const auto& [name, values] : sorted) {
        if (!first) out += ' ';
        first = false;
        out += name;
        out += ":[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out += ' ';
            out += values[i];
        }
        out += ']';
    }
    out += ']';
    return out;
}

} // namespace lumora::proxy::header_text
