#pragma once

#include <optional>
#include <string>

#include <QHostAddress>
#include <QString>

namespace lumora {

// The IPv4 address the server serves on. An address found through the local host name also
// carries that name.
class ServerAddress {
public:
    static constexpr const char* typeName = "ServerAddress";

    ServerAddress() = default;
    explicit ServerAddress(QHostAddress address, std::optional<QString> hostName = std::nullopt)
        : _address(address), _hostName(std::move(hostName))
    {
    }

    const QHostAddress& address() const { return _address; }
    const std::optional<QString>& hostName() const { return _hostName; }
    // The numeric text ("192.168.1.20").
    QString text() const { return _address.toString(); }
    // The host name when there is one, else the numeric text.
    QString host() const { return _hostName.value_or(text()); }

    bool operator==(const ServerAddress&) const = default;
    std::string toString() const;

private:
    QHostAddress _address;
    std::optional<QString> _hostName;
};

} // namespace lumora
