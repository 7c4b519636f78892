/*
 * Bytes go into the line reader, and each completed line comes back to be trimmed, matched against
 * the route table and handed on as text for the store beside its raw bytes for the echo. A partial
 * line stays in the reader between calls, so reads must arrive in order.
 */
#include "app/ServerOutput.h"

#include <QLatin1StringView>

#include <optional>
#include <utility>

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
    // Trimmed before the prefix test, so leading blanks do not hide a prefix; what follows it is
    // not trimmed again, so "CAPTURE_INFO: a" gives " a".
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

ServerOutput::ServerOutput(qsizetype mostLineBytes)
    : m_lines(mostLineBytes, "on the server's standard output")
{
}

QList<ServerOutput::Line> ServerOutput::append(QByteArrayView bytes)
{
    m_lines.append(bytes);
    QList<Line> lines;
    while (std::optional<QByteArray> line = m_lines.next())
        lines.append(sorted(std::move(*line)));
    return lines;
}

QList<ServerOutput::Line> ServerOutput::finish()
{
    return m_lines.midLine() ? append("\n") : QList<Line>();
}
