/*
 * Test helpers that talk HTTP to a local server over plain TCP and take the answers apart.
 * rawExchange sends raw bytes and gathers the reply as text, and parseAnswer splits that text at
 * the first empty line into head, body and status code. HttpAnswer::field looks a field up in that
 * head, and gunzip inflates a compressed body, failing the running test when it is not one whole
 * gzip stream. No call keeps state for another.
 */
#include "lumora_test/http_text.hpp"

#include <algorithm>
#include <cctype>

#include <zlib.h>

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "lumora_test/event_loop.hpp"

namespace lumora_test {

std::string rawExchange(quint16 port, const QByteArray& request, bool untilHeadEnds)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The request is written only once the connection is up; otherwise a placeholder comes back,
    // so a comparison against it fails with a readable message.
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return "<no connection>";
    socket.write(request);
    QByteArray answer;
    // Reading inside the predicate gathers bytes while the loop runs. The wait's result is
    // ignored: on a timeout, whatever has arrived is returned.
    waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState || (untilHeadEnds && answer.contains("\r\n\r\n"));
    });
    // A last read picks up bytes that came after the final check.
    answer += socket.readAll();
    return answer.toStdString();
}

HttpAnswer parseAnswer(const std::string& raw)
{
    HttpAnswer answer;
    const auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos) {
        answer.head = raw;
        return answer;
    }
    // The head keeps its four terminating bytes. For "HTTP/1.1 200 OK\r\n\r\nhi", end is 15, the
    // head is 19 bytes and the body is "hi".
    answer.head = raw.substr(0, end + 4);
    answer.body = raw.substr(end + 4);
    // "HTTP/1.1 200 OK": the code is the three digits after the first space.
    const auto space = raw.find(' ');
    // The space must lie inside the head with three characters after it, and only the first of
    // them is checked to be a digit. In "HTTP/1.1 200 OK" the space is at 8 and stoi reads "200"
    // from 9.
    if (space < end && space + 4 <= end && std::isdigit(static_cast<unsigned char>(raw[space + 1])))
        answer.status = std::stoi(raw.substr(space + 1, 3));
    return answer;
}

std::string HttpAnswer::field(std::string_view name) const
{
    const auto sameName = [name](std::string_view line) {
        // The name must be followed directly by the colon, so "Host :" or a longer name with the
        // same start does not match.
        if (line.size() <= name.size() || line[name.size()] != ':') return false;
        return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    // Searching starts after the first CRLF, so the status line is never taken for a field; the
    // search stops at the closing empty line.
    for (auto at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
        const auto lineEnd = head.find("\r\n", at + 2);
        if (lineEnd == std::string::npos) break;
        const std::string_view line = std::string_view(head).substr(at + 2, lineEnd - at - 2);
        if (sameName(line)) {
            // The first matching line wins when a field repeats; its value loses surrounding
            // spaces and tabs.
            auto value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            return std::string(value);
        }
        at = lineEnd;
    }
    return "<none>";
}

std::string bodyOf(const std::string& answer)
{
    return parseAnswer(answer).body;
}

std::string gunzip(const std::string& packed)
{
    z_stream stream{};
    // 15 + 16: the largest window, with a gzip wrapper rather than zlib's.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        ADD_FAILURE() << "zlib: " << (stream.msg ? stream.msg : "no stream");
        return "<not gzip>";
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = uInt(packed.size());
    std::string out;
    int result = Z_OK;
    while (result == Z_OK) {
        const std::size_t had = out.size();
        // Each round adds 64 KiB plus four times the input, so most bodies inflate in a single
        // call.
        out.resize(had + std::size_t{64} * 1024 + packed.size() * 4);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        stream.avail_out = uInt(out.size() - had);
        result = inflate(&stream, Z_NO_FLUSH);
        // total_out counts across all calls, so this trims the unused tail of every round.
        out.resize(stream.total_out);
        // Input used up before the stream's end: a cut stream.
        if (result == Z_BUF_ERROR || (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    inflateEnd(&stream);
    // Bytes left after the stream's end mean more than one stream or trailing data, which is
    // refused as well.
    if (result != Z_STREAM_END || stream.avail_in != 0) {
        ADD_FAILURE() << "not one whole gzip stream of " << packed.size() << " bytes";
        return "<not gzip>";
    }
    return out;
}

} // namespace lumora_test
