#pragma once

// A desktop scale the display policy is about to change, kept in "display-scale.txt" so that
// it goes back even when the server ends before its teardown: the scale, the time it was
// written (seconds since 1970) and the monitor's device path (ASCII), one to a line.

#include "base/WideString.h"

#include <cstdint>
#include <string_view>

namespace Vonari {

struct ScaleRecord
{
    int scale = 0; // percent
    int64_t writtenAt = 0;
    WideString device;
};

// Empty when LOCALAPPDATA is not set.
WideString scaleRecordPath();
// The record in the text; false unless it has all three fields and a scale above 0.
bool parseScaleRecord(std::string_view text, ScaleRecord& out);

// Nothing without a device, a scale above 0 or a folder.
void saveScaleRecord(const WideString& device, int scale);
void deleteScaleRecord();

// Puts back a scale an earlier run left behind on a display that is attached; true when it
// did. A record over a day old is dropped; one for a display that is not attached, or one that
// would not take, is kept for the next start.
bool restoreLeftoverScale();

} // namespace Vonari
