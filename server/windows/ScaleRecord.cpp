/*
 * Keeps a display's scale in a small text file and puts it back from there on a later run.
 * saveScaleRecord writes the fields in the order parseScaleRecord reads them, so the two must
 * change together. restoreLeftoverScale reads the file, checks its age, finds the display and sets
 * the scale. It deletes the record once it is settled or useless, and keeps it where another start
 * may still succeed.
 */
#include "windows/ScaleRecord.h"

#include "windows/DataFiles.h"
#include "windows/DisplayConfig.h"
#include "windows/DisplayLogLine.h"
#include "windows/DisplayScale.h"
#include "windows/TextFields.h"

#include <windows.h>

#include <fileapi.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace Vonari {
namespace {

// Older than this, the display's scale is taken to be the user's own choice.
constexpr uint64_t kLeftoverLifetimeSeconds = 86'400;

} // namespace

WideString scaleRecordPath()
{
    return userDataFilePath(W("display-scale.txt"));
}

// Parses into a local record, so that `out` is untouched when a field is missing or the scale is 0
// or less.
bool parseScaleRecord(std::string_view text, ScaleRecord& out)
{
    TextFields fields(text);
    ScaleRecord record;
    std::string device;
    if (!fields.readInt(record.scale) || !fields.readInt64(record.writtenAt) ||
        !fields.readToken(device, kSmallFileBytes) || record.scale <= 0)
        return false;
    record.device = widenAscii(device);
    out = std::move(record);
    return true;
}

void saveScaleRecord(const WideString& device, int scale)
{
    if (device.empty() || scale <= 0)
        return;
    const WideString path = scaleRecordPath();
    if (path.empty())
        return;
    std::array<char, 1200> record;
    // snprintf returns the length the whole text would have had, which can exceed the buffer; the
    // write below is therefore capped at 1199 characters, the most that can be there before the
    // null.
    const int length =
        std::snprintf(record.data(), record.size(), "%d\n%lld\n%s\n", scale,
                      static_cast<long long>(_time64(nullptr)), narrowToAscii(device).c_str());
    if (length > 0)
        writeSmallFile(path, std::string_view(record.data(),
                                              std::min(size_t(length), record.size() - 1)));
}

void deleteScaleRecord()
{
    const WideString path = scaleRecordPath();
    if (!path.empty())
        DeleteFileW(path.c_str());
}

bool restoreLeftoverScale()
{
    const WideString path = scaleRecordPath();
    std::string text;
    if (path.empty() || !readSmallFile(path, text))
        return false;
    ScaleRecord record;
    if (!parseScaleRecord(text, record)) {
        // Text that does not parse now never will, so it is not kept for another start.
        DeleteFileW(path.c_str());
        return false;
    }
    // Unsigned, so that a time in the future counts as very old.
    const uint64_t age = uint64_t(_time64(nullptr)) - uint64_t(record.writtenAt);
    // A record exactly 86,400 seconds old is still restored, one of 86,401 is dropped. One dated
    // 100 seconds ahead wraps to 2^64 - 100 and is dropped as well.
    if (age > kLeftoverLifetimeSeconds) {
        DisplayLogLine("scale") << "ignoring a scale left behind " << int64_t(age) / 3600
                                << " hours ago; whatever the display is set to now is the "
                                << "user's own choice by this point";
        DeleteFileW(path.c_str());
        return false;
    }
    DisplayPath display;
    if (!findMonitorPath(record.device, display)) {
        DisplayLogLine("scale") << "a previous run left a display at the wrong "
                                << "scale, but that display is not attached; will try again "
                                << "next time";
        return false;
    }
    const int current = getDisplayScale(display);
    // Already at the recorded scale: the record is done with, but the answer is false because
    // nothing was put back here.
    if (current == record.scale) {
        DeleteFileW(path.c_str());
        return false;
    }
    DisplayLogLine("scale") << "the last run ended without putting the display "
                            << "back; it is " << current << "% and should be " << record.scale
                            << "% - restoring";
    setDisplayScale(display, record.scale);
    // The scale is read back, and only a match deletes the record; setting it is not taken as
    // proof.
    const int after = getDisplayScale(display);
    if (after == record.scale) {
        DeleteFileW(path.c_str());
        return true;
    }
    DisplayLogLine("scale") << "the scale would not go back to " << record.scale << "%; it is "
                            << after << "%. Leaving the record in place to "
                            << "try again";
    return false;
}

} // namespace Vonari
