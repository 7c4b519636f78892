#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace Vonari {

// A validated view of Explorer's IconStreams value, Explorer's record of the notification
// area's icons: a 20-byte header, then records of 1640 bytes, numbers little-endian. Empty
// (no header) when the bytes are not of that shape. The view points into the bytes it was
// made from, which must outlive it.
class IconStreamsView
{
public:
    static constexpr qsizetype kHeaderBytes = 20;
    static constexpr qsizetype kRecordBytes = 1640;
    // In the header.
    static constexpr qsizetype kCountOffset = 12;
    static constexpr qsizetype kFirstRecordOffset = 16;
    // In a record.
    static constexpr qsizetype kPathUnits = 260;
    static constexpr qsizetype kPresentationOffset = 528;
    static constexpr qsizetype kYearOffset = 532;
    static constexpr qsizetype kMonthOffset = 534;
    static constexpr qsizetype kMarkOffset = 1064;
    static constexpr qsizetype kAddedTimeOffset = 1096;
    static constexpr qsizetype kPromotedTimeOffset = 1104;
    static constexpr qsizetype kPositionOffset = 1636;
    static constexpr uint32_t kShownOnTaskbar = 2;

    static IconStreamsView parse(QByteArrayView bytes);

    bool isEmpty() const { return m_header == nullptr; }
    uint32_t count() const { return m_count; }
    const uint8_t* record(uint32_t index) const { return m_records + index * kRecordBytes; }
    // The first record whose path, with its known folder expanded and lower-cased, is
    // `lowerNativePath`; -1 when none is.
    int find(const QString& lowerNativePath) const;

private:
    const uint8_t* m_header = nullptr;
    const uint8_t* m_records = nullptr;
    uint32_t m_count = 0;
};

// Explorer stores paths with every ASCII letter rotated by 13 places; rotating again undoes it.
QString rotateLetters(QString text);
// A record's path as written: the units up to the first 0, at most 260, rotated back.
QString readRecordPath(const uint8_t* record);
// The record at `index` goes to the front of the icons shown on the taskbar; every other shown
// record moves back one place, and hidden ones keep theirs.
void moveRecordToFront(uint8_t* records, uint32_t count, uint32_t index);

uint32_t readLittle32(const uint8_t* at);
void writeLittle32(uint8_t* at, uint32_t value);

} // namespace Vonari
