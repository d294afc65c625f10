#pragma once

#include <map>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumora {

// A request target under a route's prefix, split into its decoded path segments and query.
// "/stream/Big%20Film.mkv?start=5" under "/stream" has the segments ["Big Film.mkv"] and the
// query {start: "5"}. A segment is decoded on its own, so "%2F" stays inside its segment and
// never makes a new one.
class RouteTarget {
public:
    // Nothing when the target does not start with the prefix, or a segment is not UTF-8.
    static std::optional<RouteTarget> parse(const QByteArray& target, const QByteArray& prefix);

    const QStringList& segments() const { return _segments; }
    // The last value given for `name`, or nothing.
    std::optional<QString> query(const QString& name) const;

private:
    QStringList _segments;
    std::map<QString, QString> _query;
};

} // namespace lumora
