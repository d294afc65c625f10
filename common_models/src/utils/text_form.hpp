#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora {

// Records, enums and errors have a text form for logs and diagnostics: a record's name with its
// fields in parentheses ("FileControl(action: FileControlType.play, file: ...)"), an enum's
// "Type.value", a list's "[a, b]", a missing value's "null". textOf() picks the right one.

// A real number as the records print it: a whole number with every digit and ".0" (0.0, 5.0,
// 1000000000000000.0), any other with its shortest form (1.5, 1e-07).
std::string doubleText(double value);

// Compact JSON with non-ASCII written as is; bytes that are not UTF-8 become U+FFFD instead of
// failing, since file names need not be UTF-8. A whole real number is written with every digit
// and ".0" however large (1e15 as 1000000000000000.0), so readers that take it as a real number
// (a duration) see one; other numbers are written as nlohmann writes them.
std::string compactJson(const nlohmann::ordered_json& value);

template <class T>
concept HasToString = requires(const T& v)
{
    {
        v.toString()
        } -> std::convertible_to<std::string>;
};

template <class T>
concept HasFreeToString = std::is_enum_v<T> && requires(const T& v)
{
    {
        toString(v)
        } -> std::convertible_to<std::string>;
};

template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};
template <class T>
struct IsVector : std::false_type {
};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
};

template <class T>
std::string textOf(const T& value)
{
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, std::string>) {
        return value;
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<V, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_integral_v<V>) {
        return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<V>) {
        return doubleText(static_cast<double>(value));
    } else if constexpr (std::is_same_v<V, nlohmann::ordered_json> || std::is_same_v<V, nlohmann::json>) {
        return compactJson(nlohmann::ordered_json(value));
    } else if constexpr (HasToString<V>) {
        return value.toString();
    } else if constexpr (HasFreeToString<V>) {
        return toString(value);
    } else if constexpr (IsOptional<V>::value) {
        return value ? textOf(*value) : std::string("null");
    } else if constexpr (IsVector<V>::value) {
        std::string text = "[";
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) text += ", ";
            text += textOf(value[i]);
        }
        return text + "]";
    } else if constexpr (std::is_base_of_v<std::exception, V>) {
        return value.what();
    } else {
        static_assert(sizeof(V) == 0, "no text form for this type");
    }
}

// The text form of whatever was thrown: an exception's text, a thrown text as it stands.
std::string textOf(const std::exception_ptr& error);

} // namespace lumora
