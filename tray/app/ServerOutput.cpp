#include "app/ServerOutput.h"

#include <QLatin1StringView>

namespace {

struct Route
{
    const char* prefix;
    ServerOutput::Kind kind;
    bool keepsPrefix; // the store takes the whole line, or only what follows the prefix
    bool echoed;
};

// Tried in this order; any other line is only echoed.
constexpr Route kRoutes[] = {
    {"DEBUG_EVENT:", ServerOutput::Kind::DebugEvent, true, false},
    {"DISPLAY_TRACE:", ServerOutput::Kind::DisplayTrace, true, true},
    {"CAPTURE_INFO:", ServerOutput::Kind::CaptureInfo, false, false},
    {"CAPTURE_SURFACE:", ServerOutput::Kind::CaptureSurface, false, false},
};

ServerOutput::Line sorted(QByteArray raw)
{
    const QString trimmed = QString::fromUtf8(raw).trimmed();
    for (const Route& route : kRoutes) {
        const QLatin1StringView prefix(route.prefix);
        if (trimmed.startsWith(prefix))
            return {route.kind, route.keepsPrefix ? trimmed : trimmed.mid(prefix.size()),
                    std::move(raw), route.echoed};
    }
    return {ServerOutput::Kind::Plain, trimmed, std::move(raw), true};
}

} // namespace

QList<ServerOutput::Line> ServerOutput::append(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n', start)) {
        lines.append(sorted(m_buffer.sliced(start, end - start)));
        start = end + 1;
    }
    m_buffer.remove(0, start);
    return lines;
}

QList<ServerOutput::Line> ServerOutput::finish()
{
    return m_buffer.isEmpty() ? QList<Line>() : append("\n");
}
