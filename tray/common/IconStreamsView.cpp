/*
 * Checks that bytes have the IconStreams shape, finds a program's record in them and holds the
 * helpers that decode paths, renumber positions and convert numbers. Only parse fills a view, and
 * it does so after every check has passed, so find can walk the records without further tests. The
 * helpers taking raw pointers check no bounds: their callers must pass whole records.
 */
#include "common/IconStreamsView.h"

#include "common/KnownFolderForm.h"

#include <QDir>
#include <QtEndian>

namespace Vonari {

IconStreamsView IconStreamsView::parse(QByteArrayView bytes)
{
    IconStreamsView view;
    if (bytes.size() < kHeaderBytes)
        return view;
    const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype recordBytes = bytes.size() - kHeaderBytes;
    // The count in the header must match the length: 3300 bytes are 20 plus 2 times 1640, so it
    // has to say 2. Twenty bytes with a count of 0 pass too.
    if (readLittle32(header) != kHeaderBytes
        || readLittle32(header + kFirstRecordOffset) != kHeaderBytes
        || recordBytes % kRecordBytes != 0
        || readLittle32(header + kCountOffset) != uint64_t(recordBytes / kRecordBytes))
        return view;
    view.m_header = header;
    view.m_records = header + kHeaderBytes;
    view.m_count = uint32_t(recordBytes / kRecordBytes);
    return view;
}

int IconStreamsView::find(const QString& lowerNativePath) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        const QString path = readRecordPath(record(i));
        // Only the record's side is lower-cased here, so the caller must pass a lower-cased path
        // with backslashes or nothing matches.
        if (!path.isEmpty()
            && QDir::toNativeSeparators(fromKnownFolderForm(path)).toLower() == lowerNativePath)
            return int(i);
    }
    return -1;
}

QString rotateLetters(QString text)
{
    for (QChar& c : text) {
        const char16_t unit = c.unicode();
        // The remainder wraps the second half of the alphabet: N is 13, plus 13 is 26, which
        // becomes 0, or A. Digits, braces and separators stay as they are.
        if (unit >= u'A' && unit <= u'Z')
            c = QChar(u'A' + (unit - u'A' + 13) % 26);
        else if (unit >= u'a' && unit <= u'z')
            c = QChar(u'a' + (unit - u'a' + 13) % 26);
    }
    return text;
}

QString readRecordPath(const uint8_t* record)
{
    QString path;
    for (qsizetype i = 0; i < IconStreamsView::kPathUnits; ++i) {
        const auto unit = char16_t(qFromLittleEndian<quint16>(record + i * 2));
        if (unit == 0)
            break;
        path.append(QChar(unit));
    }
    return rotateLetters(path);
}

void moveRecordToFront(uint8_t* records, uint32_t count, uint32_t index)
{
    // Shown records at positions 0, 1 and 2 become 1, 2 and 0 when the last is moved. The chosen
    // record gets 0 even if it is not marked as shown.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* record = records + i * IconStreamsView::kRecordBytes;
        uint8_t* position = record + IconStreamsView::kPositionOffset;
        if (i == index)
            writeLittle32(position, 0);
        else if (readLittle32(record + IconStreamsView::kPresentationOffset)
                 == IconStreamsView::kShownOnTaskbar)
            writeLittle32(position, readLittle32(position) + 1);
    }
}

uint32_t readLittle32(const uint8_t* at)
{
    return qFromLittleEndian<uint32_t>(at);
}

void writeLittle32(uint8_t* at, uint32_t value)
{
    qToLittleEndian(value, at);
}

} // namespace Vonari
