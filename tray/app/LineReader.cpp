/*
 * Splits appended bytes into lines by moving two offsets through one buffer. After each append,
 * call next() until it returns nothing: that last call removes the consumed bytes and applies the
 * cap to the unfinished line.
 */
#include "app/LineReader.h"

#include "base/Log.h"

LineReader::LineReader(qsizetype mostLineBytes, const char* source)
    : m_mostLineBytes(mostLineBytes), m_source(source)
{
}

void LineReader::append(QByteArrayView bytes)
{
    if (m_dropping) {
        const qsizetype end = bytes.indexOf('\n');
        if (end < 0)
            return;
        m_dropping = false;
        bytes = bytes.sliced(end + 1);
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> LineReader::next()
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', m_scanned);
        if (end < 0)
            break;
        const qsizetype start = m_start;
        // Both offsets move before the length check, so an overlong line is already skipped when
        // the loop goes on.
        m_start = m_scanned = end + 1;
        if (end - start <= m_mostLineBytes)
            return m_buffer.sliced(start, end - start);
        drop();
    }
    // With a cap of 4, an unfinished "abcd" stays, while "abcde" is dropped without waiting for
    // its line feed.
    if (m_buffer.size() - m_start > m_mostLineBytes) {
        m_buffer.truncate(m_start);
        m_dropping = true;
        drop();
    }
    // Only the unfinished line stays.
    m_buffer.remove(0, m_start);
    m_start = 0;
    m_scanned = m_buffer.size();
    return std::nullopt;
}

void LineReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    m_dropping = false;
}

void LineReader::drop()
{
    Vonari::logError("[tray] a line over %lld bytes %s; dropped it",
                     static_cast<long long>(m_mostLineBytes), m_source);
}
