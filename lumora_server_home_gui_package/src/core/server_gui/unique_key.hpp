#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace lumora {

// A token whose only property is its identity: two keys are equal only if they are the same key.
// A fresh key in a state makes it unequal to the previous one, so the views redraw.
class UniqueKey {
public:
    UniqueKey() : _token(std::make_shared<const char>(0)) {}

    bool operator==(const UniqueKey& other) const { return _token == other._token; }
    std::size_t hash() const { return std::hash<const void*>{}(_token.get()); }
    // "[#1a2b3]", as short as the identity needs.
    std::string toString() const;

private:
    std::shared_ptr<const char> _token;
};

} // namespace lumora
