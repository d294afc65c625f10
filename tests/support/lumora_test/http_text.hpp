#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QtGlobal>

namespace lumora_test {

// Sends raw bytes to 127.0.0.1:port on a plain TCP connection and collects the answer until the
// server closes the connection or, with `untilHeadEnds`, until the answer's head is complete.
// "<no connection>" when none could be made.
std::string rawExchange(quint16 port, const QByteArray& request, bool untilHeadEnds = false);

// An HTTP/1.1 answer taken apart.
struct HttpAnswer {
    // The status code; 0 when the head is not whole.
    int status = 0;
    // The status line and the fields with the empty line after them; everything received when the
    // head is not whole, for the failure's message.
    std::string head;
    std::string body;

    // A field's value, its name matched in any case; "<none>" without it, so that a missing field
    // fails a comparison with a clear message.
    std::string field(std::string_view name) const;
};

HttpAnswer parseAnswer(const std::string& raw);

// The body of a whole HTTP answer: what follows the empty line after the head; "" without one.
std::string bodyOf(const std::string& answer);

// The bytes a gzip body stands for. When it is not one whole gzip stream the test fails and the
// result is "<not gzip>".
std::string gunzip(const std::string& packed);

} // namespace lumora_test
