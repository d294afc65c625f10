/*
 * Turns a ContentDirectory search criteria string into a postfix program of tests and and/or
 * operators, then runs that program against a video. The GUPnP-AV parser emits signals that
 * SearchCriteriaParsing turns into infix tokens, and any property or operator it cannot map makes
 * the whole search unsupported. A shunting-yard pass then reorders the tokens into postfix, and a
 * count check ensures the program reduces to one value. matches evaluates the program with a small
 * boolean stack.
 */
#include "services/media_server/device/search_criteria.hpp"

#include <libgupnp-av/gupnp-av.h>

namespace lumora {

// Collects the parser's infix tokens in the order they come; `supported` turns false at the first
// expression that has no matching test.
struct SearchCriteriaParsing {
    std::vector<SearchCriteria::Token> tokens;
    bool supported = true;

    static void open(GUPnPSearchCriteriaParser*, gpointer self)
    {
        static_cast<SearchCriteriaParsing*>(self)->tokens.push_back({SearchCriteria::Token::Kind::open});
    }
    static void close(GUPnPSearchCriteriaParser*, gpointer self)
    {
        static_cast<SearchCriteriaParsing*>(self)->tokens.push_back({SearchCriteria::Token::Kind::close});
    }
    static void conjunction(GUPnPSearchCriteriaParser*, gpointer self)
    {
        static_cast<SearchCriteriaParsing*>(self)->tokens.push_back({SearchCriteria::Token::Kind::conjunction});
    }
    static void disjunction(GUPnPSearchCriteriaParser*, gpointer self)
    {
        static_cast<SearchCriteriaParsing*>(self)->tokens.push_back({SearchCriteria::Token::Kind::disjunction});
    }
    static gboolean expression(GUPnPSearchCriteriaParser*, const char* property, GUPnPSearchCriteriaOp op,
                               const char* value, GError**, gpointer data)
    {
        auto* self = static_cast<SearchCriteriaParsing*>(data);
        using Test = SearchCriteria::Token::Test;
        const std::string name = property ? property : "";
        const std::string text = value ? value : "";
        SearchCriteria::Token token{SearchCriteria::Token::Kind::test};
        constexpr std::string_view videoClass = "object.item.videoItem";
        if (name == "dc:title" && op == GUPNP_SEARCH_CRITERIA_OP_CONTAINS) {
            token.test = Test::titleContains;
            // Folded here because matches looks in the video's foldedTitle, so both sides go
            // through the same folding.
            token.value = ContentTree::folded(text);
        } else if (name == "dc:title" && op == GUPNP_SEARCH_CRITERIA_OP_EQ) {
            token.test = Test::titleIs;
            token.value = text;
        } else if (name == "upnp:class" && op == GUPNP_SEARCH_CRITERIA_OP_DERIVED_FROM) {
            // True when the text is a prefix of the video class: "object.item" gives always,
            // "object.container" gives never.
            token.test = videoClass.substr(0, text.size()) == text ? Test::always : Test::never;
        } else if (name == "upnp:class" && op == GUPNP_SEARCH_CRITERIA_OP_EQ) {
            token.test = text == videoClass ? Test::always : Test::never;
        } else if (op == GUPNP_SEARCH_CRITERIA_OP_EXISTS) {
            // Items have no reference ID; every item has a title and a class.
            const bool exists = name == "dc:title" || name == "upnp:class" || name == "res";
            // Both sides must agree: "res exists true" gives always, and "upnp:genre exists false"
            // also gives always, since no item has a genre.
            token.test = (text == "true") == exists ? Test::always : Test::never;
        } else {
            self->supported = false;
            // `supported` is already false, so parse returns nullopt whatever the parser does with
            // this result.
            return FALSE;
        }
        self->tokens.push_back(std::move(token));
        return TRUE;
    }
};

std::optional<SearchCriteria> SearchCriteria::parse(const std::string& text)
{
    SearchCriteria criteria;
    const auto first = text.find_first_not_of(" \t\r\n");
    // A lone "*", blanks aside, means everything and skips the parser.
    if (first != std::string::npos && text[first] == '*'
        && text.find_first_not_of(" \t\r\n", first + 1) == std::string::npos) {
        criteria._program.push_back({Token::Kind::test, Token::Test::always, {}});
        return criteria;
    }
    SearchCriteriaParsing parsing;
    GUPnPSearchCriteriaParser* parser = gupnp_search_criteria_parser_new();
    g_signal_connect(parser, "begin-parens", G_CALLBACK(&SearchCriteriaParsing::open), &parsing);
    g_signal_connect(parser, "end-parens", G_CALLBACK(&SearchCriteriaParsing::close), &parsing);
    g_signal_connect(parser, "conjunction", G_CALLBACK(&SearchCriteriaParsing::conjunction), &parsing);
    g_signal_connect(parser, "disjunction", G_CALLBACK(&SearchCriteriaParsing::disjunction), &parsing);
    g_signal_connect(parser, "expression", G_CALLBACK(&SearchCriteriaParsing::expression), &parsing);
    GError* error = nullptr;
    const bool parsed = gupnp_search_criteria_parser_parse_text(parser, text.c_str(), &error);
    g_clear_error(&error);
    g_object_unref(parser);
    // A parse error, an unsupported test or a criteria with no tokens all give nullopt.
    if (!parsed || !parsing.supported || parsing.tokens.empty()) return std::nullopt;

    // Shunting-yard: "and" binds tighter than "or".
    std::vector<Token> operators;
    // Open parentheses are never compared, because both loops stop at one before calling this.
    const auto precedence = [](const Token& token) { return token.kind == Token::Kind::conjunction ? 2 : 1; };
    int depth = 0;
    for (auto& token : parsing.tokens) {
        switch (token.kind) {
        case Token::Kind::test: criteria._program.push_back(std::move(token)); break;
        case Token::Kind::open:
            ++depth;
            operators.push_back(token);
            break;
        case Token::Kind::close:
            // A negative depth means a closing parenthesis came before its opening one.
            if (--depth < 0) return std::nullopt;
            while (!operators.empty() && operators.back().kind != Token::Kind::open) {
                criteria._program.push_back(operators.back());
                operators.pop_back();
            }
            if (operators.empty()) return std::nullopt;
            operators.pop_back();
            break;
        default:
            // Popping operators of equal or higher precedence makes them left-associative: "A or B
            // and C" becomes A B C and or, and "A and B and C" becomes A B and C and.
            while (!operators.empty() && operators.back().kind != Token::Kind::open
                   && precedence(operators.back()) >= precedence(token)) {
                criteria._program.push_back(operators.back());
                operators.pop_back();
            }
            operators.push_back(token);
        }
    }
    while (!operators.empty()) {
        // An opening parenthesis still on the stack was never closed.
        if (operators.back().kind == Token::Kind::open) return std::nullopt;
        criteria._program.push_back(operators.back());
        operators.pop_back();
    }
    // The program must reduce to exactly one value.
    int values = 0;
    for (const auto& token : criteria._program) {
        // Each test adds a value and each operator turns two into one. "A B and" counts 1, 2, 1
        // and passes, while "A and" drops to 0 and is refused.
        values += token.kind == Token::Kind::test ? 1 : -1;
        if (values < 1) return std::nullopt;
    }
    if (values != 1) return std::nullopt;
    return criteria;
}

bool SearchCriteria::matches(const ContentTree::Video& video) const
{
    // Programs needing more than 64 values match nothing, rather than writing past the stack.
    bool stack[64];
    std::size_t size = 0;
    for (const auto& token : _program) {
        if (token.kind == Token::Kind::test) {
            bool value = false;
            switch (token.test) {
            case Token::Test::always: value = true; break;
            case Token::Test::never: value = false; break;
            case Token::Test::titleContains: value = video.foldedTitle.find(token.value) != std::string::npos; break;
            case Token::Test::titleIs: value = video.title == token.value; break;
            }
            if (size == std::size(stack)) return false;
            stack[size++] = value;
        } else {
            // The count check in parse ensures at least two values are on the stack whenever an
            // operator is reached.
            const bool right = stack[--size];
            const bool left = stack[--size];
            stack[size++] = token.kind == Token::Kind::conjunction ? left && right : left || right;
        }
    }
    // Parse guarantees one value remains, so the size check only fails when the stack limit was
    // hit.
    return size == 1 && stack[0];
}

} // namespace lumora
