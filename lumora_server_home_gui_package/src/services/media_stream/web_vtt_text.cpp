#include "services/media_stream/web_vtt_text.hpp"

#include <cmath>

#include <QList>

namespace lumora {

std::optional<double> WebVttText::parseTime(QByteArrayView text)
{
    const QList<QByteArray> parts = text.trimmed().toByteArray().split(':');
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    double seconds = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        const bool last = i == parts.size() - 1;
        if (part.isEmpty()) return std::nullopt;
        for (char c : part)
            if (!(c >= '0' && c <= '9') && !(last && c == '.')) return std::nullopt;
        if (last && (part.size() != 6 || part[2] != '.')) return std::nullopt;
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok) return std::nullopt;
        seconds = seconds * 60 + value;
    }
    return seconds;
}

QByteArray WebVttText::formatTime(double seconds)
{
    const auto millis = static_cast<long long>(std::llround(std::max(0.0, seconds) * 1000));
    return QByteArray::number(millis / 3600000).rightJustified(2, '0') + ':'
           + QByteArray::number(millis / 60000 % 60).rightJustified(2, '0') + ':'
           + QByteArray::number(millis / 1000 % 60).rightJustified(2, '0') + '.'
           + QByteArray::number(millis % 1000).rightJustified(3, '0');
}

QByteArray WebVttText::shifted(const QByteArray& text, double seconds)
{
    QByteArray normal = text;
    normal.replace("\r\n", "\n");
    if (seconds <= 0) return normal;
    QByteArray out;
    // Blocks are separated by blank lines; a cue's block has the line with its times.
    const QList<QByteArray> lines = normal.split('\n');
    QList<QByteArray> current;
    auto flush = [&] {
        if (current.isEmpty()) return;
        qsizetype timing = -1;
        for (qsizetype i = 0; i < current.size() && i < 2; ++i)
            if (current[i].contains("-->")) timing = i;
        if (timing >= 0) {
            const QByteArray& line = current[timing];
            const qsizetype arrow = line.indexOf("-->");
            const QByteArray after = line.sliced(arrow + 3).trimmed();
            const qsizetype space = after.indexOf(' ');
            const QByteArray endText = space < 0 ? after : after.first(space);
            const QByteArray settings = space < 0 ? QByteArray() : after.sliced(space);
            const auto start = parseTime(line.first(arrow));
            const auto end = parseTime(endText);
            if (start && end) {
                if (*end - seconds <= 0) {
                    current.clear();
                    return;
                }
                current[timing] = formatTime(*start - seconds) + " --> " + formatTime(*end - seconds) + settings;
            }
        }
        out += current.join('\n') + "\n\n";
        current.clear();
    };
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            flush();
        else
            current << line;
    }
    flush();
    return out;
}

} // namespace lumora
