/*
 * Converts between scale percentages and the relative steps in Windows' scale records. Reading and
 * setting both resolve the display through desktopPath and read the record first. Setting needs
 * that reading too: its minimum links table indexes to relative values, and its minimum and
 * maximum bound the request.
 */
#include "windows/DisplayScale.h"

#include "base/Log.h"
#include "windows/DisplayConfig.h"
#include "windows/DisplayLog.h"

#include <winerror.h>

#include <algorithm>
#include <string>

namespace Vonari {

namespace {

// The scale records, for the display's source; Windows documents no name for them.
constexpr INT32 kGetScaleType = -3;
constexpr INT32 kSetScaleType = -4;

// Steps count from the recommended one, which is 0. If 150% is recommended, at index 2 of
// kScaleSteps, minimum is -2 and 100% is step -2.
struct ScaleReading
{
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    INT32 minimum; // the negated index of the recommended step
    INT32 current;
    INT32 maximum;
};

struct ScaleRequest
{
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    INT32 wanted;
};

// The header takes 20 bytes, followed by three or one 4-byte values; header.size reports these
// totals to Windows.
static_assert(sizeof(ScaleReading) == 32 && sizeof(ScaleRequest) == 24);

template <typename Record>
Record scaleRecord(INT32 type, const DisplayPath& source)
{
    Record record{};
    record.header.type = DISPLAYCONFIG_DEVICE_INFO_TYPE(type);
    record.header.size = sizeof record;
    record.header.adapterId = luidOf(source.adapterLuid);
    record.header.id = source.sourceId;
    return record;
}

bool readScale(const DisplayPath& source, ScaleReading& reading)
{
    reading = scaleRecord<ScaleReading>(kGetScaleType, source);
    return DisplayConfigGetDeviceInfo(&reading.header) == ERROR_SUCCESS;
}

// The step at a relative value's index; 0 outside the steps.
int stepAt(int64_t index)
{
    return index >= 0 && index < int64_t(kScaleSteps.size()) ? kScaleSteps[size_t(index)] : 0;
}

} // namespace

int getDisplayScale(const DisplayPath& display)
{
    const DisplayPath source = desktopPath(display);
    ScaleReading reading{};
    if (source.empty() || !readScale(source, reading))
        return 0;
    // With minimum -2 and current 1 the index is 3, so 175%. The 64-bit difference cannot
    // overflow, whatever the record holds.
    return stepAt(int64_t(reading.current) - reading.minimum);
}

bool setDisplayScale(const DisplayPath& display, int percent)
{
    const DisplayPath source = desktopPath(display);
    ScaleReading reading{};
    if (source.empty() || !readScale(source, reading)) {
        logError("per-monitor scaling is unavailable on this Windows; the display will be sharp "
                 "but the text small");
        return false;
    }
    const auto step = std::ranges::find(kScaleSteps, percent);
    if (step == kScaleSteps.end())
        return false;
    // The reverse of the reading: 200% is index 4, and with minimum -2 becomes relative step 2.
    const int64_t wanted = int64_t(step - kScaleSteps.begin()) + reading.minimum;
    // With maximum 1 a wanted step 2 becomes 1. The minimum is applied last, so it wins should the
    // maximum lie below it, a case std::clamp does not define.
    const int64_t allowed = std::max<int64_t>(std::min<int64_t>(wanted, reading.maximum),
                                              reading.minimum);
    if (allowed != wanted)
        writeDisplayLog("topology",
                        "Windows will not scale this display to " + std::to_string(percent) +
                            "%; it allows " + std::to_string(kScaleSteps.front()) + "% to " +
                            std::to_string(stepAt(int64_t(reading.maximum) - reading.minimum)) +
                            "% on a desktop this size. Using the nearest it allows.");
    ScaleRequest request = scaleRecord<ScaleRequest>(kSetScaleType, source);
    request.wanted = INT32(allowed);
    if (DisplayConfigSetDeviceInfo(&request.header) != ERROR_SUCCESS) {
        logError("cannot set display scaling to %d%%", percent);
        return false;
    }
    return true;
}

} // namespace Vonari
