#include "services/media_stream/web_vtt_text.hpp"

#include <cmath>

#include <QList>

namespace lumora {

namespace {

// A cue's block has its times on its first line, or on its second after an identifier.
qsizetype timingLine(const QList<QByteArray>& block)
{
    for (qsizetype i = 0; i < block.size() && i < 2; ++i)
        if (block[i].contains("-->")) return i;
    return -1;
}

// A line of cue text may not hold "-->": a player takes such a line for the times of a new cue and
// shows the cue empty. "&gt;" reads as ">" in cue text.
void escapeCueText(QList<QByteArray>& block, qsizetype timing)
{
    for (qsizetype i = timing + 1; i < block.size(); ++i) block[i].replace("-->", "--&gt;");
}

} // namespace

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
    QList<QByteArray> lines = normal.split('\n');
    if (seconds <= 0) {
        // Nothing moves: the text keeps its layout, only cue text is made safe.
        for (qsizetype first = 0; first < lines.size();) {
            qsizetype end = first;
            while (end < lines.size() && !lines[end].trimmed().isEmpty()) ++end;
            if (end > first) {
                QList<QByteArray> block = lines.mid(first, end - first);
                if (const qsizetype timing = timingLine(block); timing >= 0) {
                    escapeCueText(block, timing);
                    for (qsizetype i = 0; i < block.size(); ++i) lines[first + i] = block[i];
                }
            }
            first = end + 1;
        }
        return lines.join('\n');
    }
    QByteArray out;
    // Blocks are separated by blank lines; a cue's block has the line with its times.
    QList<QByteArray> current;
    auto flush = [&] {
        if (current.isEmpty()) return;
        const qsizetype timing = timingLine(current);
        if (timing >= 0) {
            escapeCueText(current, timing);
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
