#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace lumora {

// The target of a request line, split into its path and query. Routes read it through here, so
// every route decodes and refuses the same way. Formats of the routes: docs/protocols/web-port.md.
class RequestTarget {
public:
    // An origin-form target ("/path?query") or an absolute-form one ("http://host/path?query",
    // whose path is taken); a fragment is dropped. Nothing for any other form ("*", "host:port").
    static std::optional<RequestTarget> parse(const QByteArray& target);

    // Whether the request named the path only (the form browsers send to a server they reach).
    bool isOriginForm() const { return _originForm; }
    // The path as sent, still percent-encoded, without query and fragment.
    const QByteArray& path() const { return _path; }

    // Whether the path is `prefix` or below it, matched as whole segments: "/media" takes
    // "/media" and "/media/x", not "/mediax". The prefix "/" takes every path.
    bool isUnder(QByteArrayView prefix) const;
    // The segments after `prefix`, each percent-decoded on its own, so "%2F" stays inside its
    // segment; empty segments are kept. "/stream/a/b" under "/stream" has ["a", "b"], "/stream"
    // has none. Nothing when the path is not under `prefix` or a segment is not UTF-8.
    std::optional<QStringList> segmentsUnder(QByteArrayView prefix) const;
    // The path after `prefix` as a relative path: its segments decoded and joined by '/'.
    // Nothing when there is none, or a segment is empty, ".." or ".", or decodes to a '/' or a NUL.
    std::optional<QString> relativePathUnder(QByteArrayView prefix) const;
    // The same path as the bytes it names, UTF-8 or not (file names are bytes): nothing on the
    // same grounds, never for want of UTF-8.
    std::optional<std::string> relativeBytesUnder(QByteArrayView prefix) const;

    // The last value given for `name` in the query, decoded ('+' is a space); nothing when the
    // query does not give it.
    std::optional<QString> queryValue(const QString& name) const;

private:
    bool _originForm = true;
    QByteArray _path;
    QByteArray _query;
};

} // namespace lumora
