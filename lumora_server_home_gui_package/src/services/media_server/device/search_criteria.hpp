#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/media_server/device/content_tree.hpp"

namespace lumora {

// A ContentDirectory search as TVs send it for their search box, read with GUPnP-AV's parser:
// "dc:title contains", "dc:title =", "upnp:class derivedfrom" or "=", "@refID exists", joined
// by "and", "or" and parentheses; "*" matches everything. Anything else is not supported.
class SearchCriteria {
public:
    // Nothing when the text is malformed or asks for what is not supported (fault 708).
    static std::optional<SearchCriteria> parse(const std::string& text);

    bool matches(const ContentTree::Video& video) const;

private:
    struct Token {
        enum class Kind { test, conjunction, disjunction, open, close } kind;
        enum class Test { always, never, titleContains, titleIs } test = Test::always;
        std::string value;
    };

    // In reverse Polish order.
    std::vector<Token> _program;
    friend struct SearchCriteriaParsing;
};

} // namespace lumora
