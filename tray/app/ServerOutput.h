#pragma once

#include "app/LineReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The server's standard output, cut into lines however the reads split it, and each line sorted
// by its prefix: what of it goes to the debug store and whether the tray echoes it. A line past
// the cap is dropped with one error line.
class ServerOutput
{
public:
    // Far past the longest line the server writes.
    static constexpr qsizetype kMostLineBytes = 64 * 1024;

    explicit ServerOutput(qsizetype mostLineBytes = kMostLineBytes);

    enum class Kind { DebugEvent, DisplayTrace, CaptureInfo, CaptureSurface, Plain };

    struct Line
    {
        Kind kind = Kind::Plain;
        QString text;   // for the store: the trimmed line, or what follows a capture prefix
        QByteArray raw; // the bytes before the line feed, as the echo writes them
        bool echoed = true;
    };

    // Takes one read and answers the lines it completed, in order; a last line without its
    // line feed waits for the next read.
    QList<Line> append(QByteArrayView bytes);
    // At the end of the output: its last line, when it lacked the line feed, as a line; the
    // next output starts afresh.
    QList<Line> finish();

    // The bytes of the last line so far.
    QByteArrayView pending() const { return m_lines.pending(); }

private:
    LineReader m_lines;
};
