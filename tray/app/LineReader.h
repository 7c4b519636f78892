#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Cuts a stream of bytes into lines at each line feed, however the reads split it, and holds no
// line past a cap: a longer line is dropped whole, with one error line that says where it came
// from, and reading goes on after its line feed. A read's bytes are searched once, never again
// for a later read, so that a long line costs no more than its length.
class LineReader
{
public:
    // `source` says where the lines come from, in the error line
    // "[tray] a line over N bytes <source>; dropped it".
    LineReader(qsizetype mostLineBytes, const char* source);

    // Takes one read.
    void append(QByteArrayView bytes);
    // The next whole line, without its line feed; nothing while no line is complete, and then
    // at most the cap of the unfinished line is kept.
    std::optional<QByteArray> next();
    // Forgets the bytes taken: the next read starts a new stream.
    void clear();
    // True while a line has begun and not ended: bytes are kept, or a long one is being dropped.
    bool midLine() const { return m_dropping || m_start < m_buffer.size(); }

    // The bytes taken and not yet given as lines.
    QByteArrayView pending() const { return QByteArrayView(m_buffer).sliced(m_start); }

private:
    void drop();

    const qsizetype m_mostLineBytes;
    const char* const m_source;
    QByteArray m_buffer;
    qsizetype m_start = 0;    // where the next line begins
    qsizetype m_scanned = 0;  // the bytes from m_start up to here hold no line feed
    bool m_dropping = false;  // the bytes up to the next line feed belong to a dropped line
};
