/*
 * Builds IconStreams values byte by byte and checks how they are parsed, promoted and stored. The
 * value helpers write a header and one fixed-size record per entry; recordAt and field32 then read
 * the edited bytes directly, so those checks do not lean on the parser under test. Promotion works
 * on bytes alone and returns the new value, or an empty array when there is nothing to write.
 * Reading and writing the registry are separate steps with a test of their own.
 */
#include "TrayLogCapture.h"

#include "common/IconStreams.h"
#include "common/IconStreamsView.h"
#include "common/KnownFolderForm.h"

#include <QtEndian>

#include <shlobj.h>
#include <sim/KnownFolders.h>
#include <sim/Machine.h>
#include <sim/Registry.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

// Explorer's IconStreams value as the icon promotion reads and edits it.

namespace Vonari {

using namespace Qt::StringLiterals;
namespace {

constexpr char16_t kTrayNotifyKey[] =
    u"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\TrayNotify";
const QString kProgram = QStringLiteral("C:\\Program Files\\Brevane Link\\Vonari.exe");
// The same file as kProgram, with the 64-bit program files folder replaced by its identifier.
// Promotion stores this form, and a search for the plain path must find it.
const QString kProgramStored =
    QStringLiteral("{6D809377-6AF0-444B-8957-A3773F02200E}\\Brevane Link\\Vonari.exe");

// The parts of a record that the tests vary. The path is given in plain letters and rotated when
// written. Presentation 2 means the taskbar, and positions count from 0 among records with the
// same presentation.
struct Record
{
    QString path;
    uint32_t presentation;
    uint32_t position;
};

// Does no bounds check, so tests assert the size of a value before reading from it.
uint32_t field32(const QByteArray& value, qsizetype at)
{
    return qFromLittleEndian<quint32>(value.constData() + at);
}

qsizetype recordAt(int index)
{
    return IconStreamsView::kHeaderBytes + index * IconStreamsView::kRecordBytes;
}

// A value as Explorer writes it; the header's count, size and offset as given.
QByteArray value(const std::vector<Record>& records, uint32_t count, uint32_t headerSize = 20,
                 uint32_t firstOffset = 20)
{
    QByteArray bytes(IconStreamsView::kHeaderBytes, '\0');
    qToLittleEndian(headerSize, bytes.data());
    // A pattern other than zero, so that the later check on bytes 4 to 11 can notice a change.
    qToLittleEndian(quint32(0xA1B2C3D4), bytes.data() + 4);
    qToLittleEndian(count, bytes.data() + IconStreamsView::kCountOffset);
    qToLittleEndian(firstOffset, bytes.data() + IconStreamsView::kFirstRecordOffset);
    for (const Record& record : records) {
        // The filler is not zero either, so bytes that promotion wrongly clears in an existing
        // record would show.
        QByteArray added(IconStreamsView::kRecordBytes, '\x5a');
        const QString rotated = rotateLetters(record.path);
        // Runs one step past the path to write the closing zero: "a" takes two units, or four
        // bytes. Without it the filler would be read as more of the path.
        for (qsizetype i = 0; i <= rotated.size(); ++i)
            qToLittleEndian(quint16(i < rotated.size() ? rotated[i].unicode() : 0),
                            added.data() + i * 2);
        qToLittleEndian(record.presentation, added.data() + IconStreamsView::kPresentationOffset);
        qToLittleEndian(record.position, added.data() + IconStreamsView::kPositionOffset);
        bytes += added;
    }
    return bytes;
}

// Takes the header's count from the records, for values that are meant to be well formed.
QByteArray value(const std::vector<Record>& records)
{
    return value(records, uint32_t(records.size()));
}

class IconStreams : public testing::Test
{
protected:
    TrayLogCapture log;
};

// Each row breaks one rule of the layout. The answer must be the same for all: nothing parsed, not
// promoted, no new value and a single warning.
TEST_F(IconStreams, ValuesNotOfTheKnownShapeAreLeftAlone)
{
    const std::vector<Record> three = {{u"a"_s, 2, 0}, {u"b"_s, 2, 1}, {u"c"_s, 0, 0}};
    const struct
    {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"three records, the header says two", value(three, 2)},
        {"header size 24", value(three, 3, 24)},
        {"first record at 24", value(three, 3, 20, 24)},
        {"a record cut short", value(three).chopped(1)},
        {"shorter than the header", value({}).chopped(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(IconStreamsView::parse(c.bytes).isEmpty());
        EXPECT_FALSE(iconStreamsPromoted(c.bytes, kProgram));
        // Opened for each row and just before the promotion, so it holds the lines of this one
        // call.
        const TrayLogCapture lines;
        EXPECT_TRUE(promoteIconStreamsRecord(c.bytes, kProgram).isEmpty());
        EXPECT_EQ(lines.lines(), QStringList{TrayLogCapture::warning(
                                     u"the IconStreams blob is not the shape we know; leaving it alone"_s)});
    }
    // A header with no records is a valid value. An empty view thus means an unknown shape, not a
    // count of zero.
    EXPECT_EQ(IconStreamsView::parse(value({})).count(), 0u);
    EXPECT_FALSE(IconStreamsView::parse(value({})).isEmpty());
}

TEST_F(IconStreams, AnExistingRecordIsPromotedInPlace)
{
    // Ours is found in any letter case, its folder either written out or as an identifier.
    const QByteArray before = value({{u"C:\\Tools\\clock.exe"_s, 2, 0},
                                     {kProgramStored.toUpper(), 1, 5},
                                     {u"C:\\Tools\\hidden.exe"_s, 0, 3},
                                     {u"C:\\Tools\\volume.exe"_s, 2, 1}});
    // Taken before the call as the lower bound for the stored time, which counts in steps of 100
    // nanoseconds.
    const uint64_t start = systemFileTimeNow();
    const QByteArray after = promoteIconStreamsRecord(before, kProgram);
    // Fatal on a mismatch, because the reads below use fixed offsets into the result.
    ASSERT_EQ(after.size(), before.size());

    const qsizetype ours = recordAt(1);
    EXPECT_EQ(field32(after, ours + IconStreamsView::kPresentationOffset), 2u);
    EXPECT_EQ(field32(after, ours + IconStreamsView::kPositionOffset), 0u);
    const uint64_t promotedAt =
        qFromLittleEndian<quint64>(after.constData() + ours + IconStreamsView::kPromotedTimeOffset);
    EXPECT_GE(promotedAt, start);
    EXPECT_LT(promotedAt - start, 600'000'000u); // within a minute
    // The record's other bytes, among them the time at 1096, stay as they were.
    EXPECT_EQ(after.mid(ours + IconStreamsView::kAddedTimeOffset, 8),
              before.mid(ours + IconStreamsView::kAddedTimeOffset, 8));
    // Ours moves from 5 to 0, so the other taskbar records make room: clock goes from 0 to 1 and
    // volume from 1 to 2. The hidden record has presentation 0 and keeps its 3.
    EXPECT_EQ(field32(after, recordAt(0) + IconStreamsView::kPositionOffset), 1u);
    EXPECT_EQ(field32(after, recordAt(2) + IconStreamsView::kPositionOffset), 3u);
    EXPECT_EQ(field32(after, recordAt(3) + IconStreamsView::kPositionOffset), 2u);
    // No record was added, so the header, count included, must not change.
    EXPECT_EQ(after.left(IconStreamsView::kHeaderBytes), before.left(IconStreamsView::kHeaderBytes));
    EXPECT_EQ(log.lines(),
              QStringList{TrayLogCapture::info(u"IconStreams record 1 now says taskbar, at the front"_s)});
    EXPECT_TRUE(iconStreamsPromoted(after, kProgram));
}

TEST_F(IconStreams, ANewRecordIsAddedInKnownFolderFormAndFoundAgain)
{
    const QByteArray before = value({{u"C:\\Tools\\clock.exe"_s, 2, 0}});
    const QByteArray after = promoteIconStreamsRecord(before, kProgram);
    ASSERT_EQ(after.size(), before.size() + IconStreamsView::kRecordBytes);
    EXPECT_EQ(field32(after, IconStreamsView::kCountOffset), 2u);
    // Only the count may differ in the header; these eight bytes are carried over.
    EXPECT_EQ(after.mid(4, 8), before.mid(4, 8));

    const IconStreamsView view = IconStreamsView::parse(after);
    ASSERT_EQ(view.count(), 2u);
    // The 64-bit program files folder comes before the plain one, which has the same path.
    EXPECT_EQ(readRecordPath(view.record(1)), kProgramStored);
    // Looks at the raw bytes, since readRecordPath undoes the rotation. The stored path begins
    // "{6D", so its D is unit 2, at byte 4, and thirteen letters on from D is Q.
    EXPECT_EQ(qFromLittleEndian<quint16>(view.record(1) + 4), quint16(u'Q')); // 'D' rotated
    const qsizetype added = recordAt(1);
    EXPECT_EQ(field32(after, added + IconStreamsView::kPresentationOffset), 2u);
    EXPECT_EQ(field32(after, added + IconStreamsView::kPositionOffset), 0u);
    EXPECT_EQ(field32(after, added + IconStreamsView::kMarkOffset), 0xFFFFFFFFu);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_EQ(qFromLittleEndian<quint16>(after.constData() + added + IconStreamsView::kYearOffset),
              now.wYear);
    EXPECT_EQ(qFromLittleEndian<quint16>(after.constData() + added + IconStreamsView::kMonthOffset),
              now.wMonth);
    EXPECT_NE(qFromLittleEndian<quint64>(after.constData() + added + IconStreamsView::kAddedTimeOffset),
              0u);
    EXPECT_EQ(field32(after, recordAt(0) + IconStreamsView::kPositionOffset), 1u);
    EXPECT_EQ(log.lines(), QStringList{TrayLogCapture::info(
                               u"added an IconStreams record at the front for "_s + kProgramStored)});

    // The next run finds it and has nothing to change.
    EXPECT_EQ(view.find(kProgram.toLower()), 1);
    EXPECT_TRUE(iconStreamsPromoted(after, kProgram));
    // An empty result here means the record is already at the front, and the count of log lines
    // below shows that this is no cause for a warning.
    EXPECT_TRUE(promoteIconStreamsRecord(after, kProgram).isEmpty());
    EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(IconStreams, KnownFolderForms)
{
    // The most specific folder wins: SysWOW64 and Common Files get their own identifiers rather
    // than that of the folder around them.
    EXPECT_EQ(toKnownFolderForm(u"C:\\Windows\\SysWOW64\\tool.exe"_s),
              u"{D65231B0-B2F1-4857-A4CE-A8E7C6EA7D27}\\tool.exe"_s);
    // Letter case is ignored in the comparison.
    EXPECT_EQ(toKnownFolderForm(u"c:\\program files\\common files\\x.exe"_s),
              u"{6365D5A7-0F0D-45E5-87F6-0DA56B6A4F7D}\\x.exe"_s);
    // A folder has to match up to a separator, not merely as a prefix of the text.
    EXPECT_EQ(toKnownFolderForm(u"C:\\Program Filesx\\a.exe"_s), u"C:\\Program Filesx\\a.exe"_s);
    EXPECT_EQ(fromKnownFolderForm(kProgramStored), kProgram);
    EXPECT_EQ(fromKnownFolderForm(u"{not an id}\\a.exe"_s), u"{not an id}\\a.exe"_s);
    // Without a path for this folder its identifier cannot be expanded and comes back unchanged.
    // In the other direction the plain program files folder, which has the same path, takes over.
    // This comes last because the checks above need the folder.
    sim::setKnownFolder(FOLDERID_ProgramFilesX64, u"");
    EXPECT_EQ(fromKnownFolderForm(kProgramStored), kProgramStored);
    EXPECT_EQ(toKnownFolderForm(kProgram), u"{905E63B6-C1BF-494E-B29C-65B732D3D21A}\\Brevane Link\\Vonari.exe"_s);
}

TEST_F(IconStreams, APathTooLongForARecordIsRefused)
{
    // Three units for the drive and 256 letters make 259; with the closing zero that is 260, and
    // one more letter no longer fits. The path lies outside the known folders used here, so it is
    // stored at full length.
    const QString longest = u"D:\\"_s + QString(256, u'x'); // 259 units
    const QByteArray fits = promoteIconStreamsRecord(value({}), longest);
    ASSERT_FALSE(fits.isEmpty());
    EXPECT_EQ(readRecordPath(IconStreamsView::parse(fits).record(0)), longest);
    EXPECT_TRUE(promoteIconStreamsRecord(value({}), longest + u'x').isEmpty());
    // Only the last line is compared, as the successful promotion above may log its own.
    EXPECT_EQ(log.lines().last(),
              TrayLogCapture::warning(u"the path is too long for an IconStreams record"_s));
}

TEST_F(IconStreams, OnlyABinaryValueIsReadAndStored)
{
    // Nothing has been stored yet, and a missing value reads as empty rather than as an error.
    EXPECT_TRUE(readIconStreams().isEmpty());
    EXPECT_FALSE(writeIconStreams({}));
    const QByteArray stored = value({{kProgram, 2, 0}});
    ASSERT_TRUE(writeIconStreams(stored));
    EXPECT_EQ(readIconStreams(), stored);
    // A number under the same name replaces the stored bytes, which checks that the value's type
    // is looked at before its data is used.
    sim::setRegistryDword(HKEY_CURRENT_USER, kTrayNotifyKey, u"IconStreams", 2);
    EXPECT_TRUE(readIconStreams().isEmpty());
    sim::setRegistryBinary(HKEY_CURRENT_USER, kTrayNotifyKey, u"IconStreams", "");
    EXPECT_TRUE(readIconStreams().isEmpty());
    // Makes the next registry write fail, which must reach the caller as false.
    sim::failNext("RegSetValueExW", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(writeIconStreams(stored));
}

} // namespace
} // namespace Vonari
