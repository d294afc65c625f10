/*
 * Formats the address for logs as its type name, numeric text and host name, or "null" when there
 * is none.
 */
#include "utils/server_address.hpp"

namespace lumora {

std::string ServerAddress::toString() const
{
    return std::string(typeName) + "(address: " + text().toStdString()
           + ", hostName: " + (_hostName ? _hostName->toStdString() : "null") + ")";
}

} // namespace lumora
