#pragma once

#include <string_view>

#include <QLoggingCategory>

namespace lumora {

// Developer trace of the client sessions' traffic: "<---" for what a client sent, "--->" for what
// went out. It goes to Qt's message handler (the terminal), never to the application log. Shown by
// default in development builds; elsewhere turned on with
// QT_LOGGING_RULES="lumora.session.trace.debug=true".
Q_DECLARE_LOGGING_CATEGORY(sessionTrace)

inline constexpr std::string_view kTraceIncoming = "<---";
inline constexpr std::string_view kTraceOutgoing = "--->";

// Writes one trace line: the tag, a blank and the text. The text is built only when tracing is on.
template <class MakeText>
void trace(std::string_view tag, MakeText&& makeText)
{
    if (!sessionTrace().isDebugEnabled()) return;
    const std::string text = makeText();
    QMessageLogger(nullptr, 0, nullptr, sessionTrace().categoryName()).debug().noquote()
        << QString::fromUtf8(tag.data(), qsizetype(tag.size())) << QString::fromStdString(text);
}

} // namespace lumora
