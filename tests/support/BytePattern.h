#pragma once

#include <QByteArray>

namespace Vonari {

// Bytes that differ from their neighbours and repeat only every 251, so that a lost, doubled
// or reordered stretch shows in a comparison.
inline QByteArray bytePattern(qsizetype length, int seed = 0)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

} // namespace Vonari
