#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Vonari {

// Explorer's IconStreams value: where Explorer records, for every program that showed a
// notification-area icon, whether the icon sits on the taskbar and where. Explorer reads it
// only when it starts.

// The value's bytes; empty when the key or a REG_BINARY value cannot be read.
QByteArray readIconStreams();
// Stores the bytes as the value, creating the key when needed; false for no bytes.
bool writeIconStreams(const QByteArray& bytes);

// The value has the known shape, and the record of the program at `nativePath` is shown on
// the taskbar at its front.
bool iconStreamsPromoted(const QByteArray& bytes, const QString& nativePath);
// The value edited so that the program's icon is shown on the taskbar at its front: its record
// promoted, or a record added; empty when there is nothing to store (with a line saying why,
// unless it was promoted already).
QByteArray promoteIconStreamsRecord(const QByteArray& bytes, const QString& nativePath);
// Now (UTC) as a FILETIME: 100-nanosecond ticks since 1601.
uint64_t systemFileTimeNow();

} // namespace Vonari
