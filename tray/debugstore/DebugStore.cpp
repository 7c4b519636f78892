#include "debugstore/DebugStore.h"

namespace {

// A long session must not grow the store without end.
constexpr qsizetype kKeptLines = 500;

void keep(QStringList& lines, const QString& line)
{
    lines.append(line);
    if (lines.size() > kKeptLines)
        lines.removeFirst();
}

} // namespace

DebugStore::DebugStore(QObject* parent) : QObject(parent) {}

void DebugStore::recordFromLine(const QString& line)
{
    keep(m_events, line);
}

void DebugStore::recordDisplayTrace(const QString& line)
{
    keep(m_trace, line);
}

void DebugStore::updateCaptureInfo(const QString& line)
{
    m_captureInfo = line;
}

void DebugStore::updateCaptureSurface(const QString& line)
{
    m_captureSurface = line;
}
