/*
 * Reads, edits and stores the registry value that holds Explorer's notification-area icons, so
 * that one program's icon can be put first on the taskbar. The value travels as a QByteArray:
 * readIconStreams fetches it, iconStreamsPromoted tests it, promoteIconStreamsRecord returns an
 * edited copy and writeIconStreams stores that copy. The two in the middle never touch the
 * registry and go through IconStreamsView, so bytes of another shape are not edited. An empty
 * array means failure or nothing to store.
 */
#include "common/IconStreams.h"

#include "base/WideString.h"
#include "common/IconStreamsView.h"
#include "common/KnownFolderForm.h"
#include "common/TrayLog.h"

#include <windows.h>

#include <winreg.h>

#include <QtEndian>

namespace Vonari {
namespace {

constexpr const WCHAR* kTrayNotifyKey = W("Software\\Classes\\Local Settings\\Software\\"
                                          "Microsoft\\Windows\\CurrentVersion\\TrayNotify");
constexpr const WCHAR* kIconStreamsValue = W("IconStreams");
// The longest path a record's field holds, its terminating 0 aside.
constexpr qsizetype kLongestPath = IconStreamsView::kPathUnits - 1;
constexpr uint32_t kAddedMark = 0xFFFFFFFF;

// Both conditions must hold: a hidden record may also carry position 0. The index has to come from
// a successful find on the same view, as a negative one would wrap in the cast.
bool isPromoted(const IconStreamsView& view, int index)
{
    const uint8_t* record = view.record(uint32_t(index));
    return readLittle32(record + IconStreamsView::kPresentationOffset)
               == IconStreamsView::kShownOnTaskbar
           && readLittle32(record + IconStreamsView::kPositionOffset) == 0;
}

// The path must already be in its stored form and hold at most kLongestPath units, because the
// copy loop checks no bound. Fields not set here stay 0, the position among them.
QByteArray newRecord(const QString& storedPath)
{
    QByteArray record(IconStreamsView::kRecordBytes, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(record.data());
    const QString rotated = rotateLetters(storedPath);
    // Two bytes go in for each unit, so the longest path, 259 units, fills bytes 0 to 517 and
    // leaves bytes 518 and 519 as the terminating 0.
    for (qsizetype i = 0; i < rotated.size(); ++i)
        qToLittleEndian(quint16(rotated[i].unicode()), bytes + i * 2);
    writeLittle32(bytes + IconStreamsView::kPresentationOffset, IconStreamsView::kShownOnTaskbar);
    writeLittle32(bytes + IconStreamsView::kMarkOffset, kAddedMark);
    qToLittleEndian(systemFileTimeNow(), bytes + IconStreamsView::kAddedTimeOffset);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    qToLittleEndian(quint16(now.wYear), bytes + IconStreamsView::kYearOffset);
    qToLittleEndian(quint16(now.wMonth), bytes + IconStreamsView::kMonthOffset);
    return record;
}

} // namespace

QByteArray readIconStreams()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kTrayNotifyKey, 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return {};
    QByteArray bytes;
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer this call only yields the type and size, so that the array can be sized
    // before the second call fills it.
    if (RegQueryValueExW(key, kIconStreamsValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS
        && type == REG_BINARY && size > 0) {
        bytes.resize(qsizetype(size));
        // The value can change between the two calls. If it grew, the buffer is too small and the
        // call fails, which gives an empty result; if it shrank, the resize below cuts the array
        // to the bytes really read.
        if (RegQueryValueExW(key, kIconStreamsValue, nullptr, &type,
                             reinterpret_cast<BYTE*>(bytes.data()), &size)
                != ERROR_SUCCESS
            || type != REG_BINARY)
            bytes.clear();
        else
            bytes.resize(qsizetype(size));
    }
    RegCloseKey(key);
    return bytes;
}

bool writeIconStreams(const QByteArray& bytes)
{
    // promoteIconStreamsRecord answers with an empty array when there is nothing to store, so
    // passing that on must not wipe the existing value.
    if (bytes.isEmpty())
        return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kTrayNotifyKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const bool stored = RegSetValueExW(key, kIconStreamsValue, 0, REG_BINARY,
                                       reinterpret_cast<const BYTE*>(bytes.constData()),
                                       DWORD(bytes.size()))
                        == ERROR_SUCCESS;
    RegCloseKey(key);
    return stored;
}

bool iconStreamsPromoted(const QByteArray& bytes, const QString& nativePath)
{
    const IconStreamsView view = IconStreamsView::parse(bytes);
    if (view.isEmpty())
        return false;
    const int index = view.find(nativePath.toLower());
    return index >= 0 && isPromoted(view, index);
}

QByteArray promoteIconStreamsRecord(const QByteArray& bytes, const QString& nativePath)
{
    const IconStreamsView view = IconStreamsView::parse(bytes);
    // A value with a valid header and no records is not empty in this sense: it goes on and gets
    // its first record below.
    if (view.isEmpty()) {
        TrayLog::warning("tray")
            << "the IconStreams blob is not the shape we know; leaving it alone";
        return {};
    }
    const int index = view.find(nativePath.toLower());
    if (index >= 0 && isPromoted(view, index))
        return {};
    // Asking for writable data detaches the copy, so the view goes on pointing at the unchanged
    // input and its count stays usable while the copy is edited.
    QByteArray edited = bytes;
    auto* header = reinterpret_cast<uint8_t*>(edited.data());
    uint8_t* records = header + IconStreamsView::kHeaderBytes;
    if (index >= 0) {
        uint8_t* record = records + index * IconStreamsView::kRecordBytes;
        writeLittle32(record + IconStreamsView::kPresentationOffset,
                      IconStreamsView::kShownOnTaskbar);
        qToLittleEndian(systemFileTimeNow(), record + IconStreamsView::kPromotedTimeOffset);
        moveRecordToFront(records, view.count(), uint32_t(index));
        TrayLog::info("tray") << "IconStreams record " << index
                              << " now says taskbar, at the front";
        return edited;
    }
    // The length is tested on the stored form, which can be longer than the path itself: a braced
    // identifier takes 38 units where C:\Windows takes 10.
    const QString storedPath = toKnownFolderForm(nativePath);
    if (storedPath.size() > kLongestPath) {
        TrayLog::warning("tray") << "the path is too long for an IconStreams record";
        return {};
    }
    const uint32_t count = view.count();
    edited.append(newRecord(storedPath));
    // Appending may move the array's storage, so the header pointer is taken afresh and the
    // earlier records pointer must not be used from here on.
    header = reinterpret_cast<uint8_t*>(edited.data());
    writeLittle32(header + IconStreamsView::kCountOffset, count + 1);
    // The new record's index is the old count: with 3 records before, it is number 3 of 4. The
    // other shown icons move back to make room.
    moveRecordToFront(header + IconStreamsView::kHeaderBytes, count + 1, count);
    TrayLog::info("tray") << "added an IconStreams record at the front for " << storedPath;
    return edited;
}

uint64_t systemFileTimeNow()
{
    SYSTEMTIME now{};
    GetSystemTime(&now);
    FILETIME ticks{};
    SystemTimeToFileTime(&now, &ticks);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // SYSTEMTIME counts milliseconds, so results move in steps of 10,000 ticks.
    return uint64_t(ticks.dwHighDateTime) << 32 | ticks.dwLowDateTime;
}

} // namespace Vonari
