#include "lumora_test/http_text.hpp"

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
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return "<no connection>";
    socket.write(request);
    QByteArray answer;
    waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState || (untilHeadEnds && answer.contains("\r\n\r\n"));
    });
    answer += socket.readAll();
    return answer.toStdString();
}

std::string bodyOf(const std::string& answer)
{
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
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
        out.resize(had + std::size_t{64} * 1024 + packed.size() * 4);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        stream.avail_out = uInt(out.size() - had);
        result = inflate(&stream, Z_NO_FLUSH);
        out.resize(stream.total_out);
        // Input used up before the stream's end: a cut stream.
        if (result == Z_BUF_ERROR || (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.avail_in != 0) {
        ADD_FAILURE() << "not one whole gzip stream of " << packed.size() << " bytes";
        return "<not gzip>";
    }
    return out;
}

} // namespace lumora_test
