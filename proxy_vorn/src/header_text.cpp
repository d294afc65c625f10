#include "header_text.hpp"

#include <algorithm>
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

// Canonical in place; false (and `name` untouched) when it holds a character not allowed.
bool canonicalize(std::string& name)
{
    for (unsigned char c : name) {
        if (!isTokenChar(c)) return false;
    }
    bool upper = true;
    for (char& c : name) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        upper = c == '-';
    }
    return true;
}

} // namespace

std::string canonicalName(std::string_view name)
{
    std::string out(name);
    canonicalize(out);
    return out;
}

std::string mapText(const boost::beast::http::fields& fields)
{
    std::string out;
    appendMapText(out, fields);
    return out;
}

void appendMapText(std::string& out, const boost::beast::http::fields& fields)
{
    // Every request is logged: a sorted array of a few entries, reused by the thread, costs
    // less than a tree of them. The sort is stable, so repeated names keep their values' order.
    thread_local std::vector<std::pair<std::string, std::string_view>> sorted;
    std::size_t count = 0;
    bool longName = false;
    for (const auto& field : fields) {
        if (count == sorted.size()) sorted.emplace_back();
        std::string& name = sorted[count].first;
        name = field.name_string();
        longName = longName || name.size() > 64;
        if (!canonicalize(name) || name != "Host") sorted[count++].second = field.value();
    }
    if (count > 32) {
        std::stable_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        // A request's few headers: insertion sort, stable and without the buffer stable_sort takes.
        for (std::size_t i = 1; i < count; ++i) {
            for (std::size_t at = i; at > 0 && sorted[at].first < sorted[at - 1].first; --at) {
                std::swap(sorted[at], sorted[at - 1]);
            }
        }
    }
    out += "map[";
    for (std::size_t i = 0; i < count; ++i) {
        const bool sameName = i > 0 && sorted[i].first == sorted[i - 1].first;
        if (sameName) {
            out += ' ';
        } else {
            if (i > 0) out += "] ";
            out += sorted[i].first;
            out += ":[";
        }
        out += sorted[i].second;
    }
    if (count > 0) out += ']';
    out += ']';
    // What an unusual request needed does not stay with the thread.
    if (sorted.size() > 64 || longName) sorted = {};
}

} // namespace lumora::proxy::header_text
