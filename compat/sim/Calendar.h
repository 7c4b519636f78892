#pragma once

// The calendar time the C runtime's _time64 tells: the host's, unless a test set it. After
// resetCalendar it is the host's again.

#include <cstdint>

namespace sim {

// From now on _time64 answers these seconds since 1970-01-01 UTC, and the calendar stands still.
void setCalendarTime(int64_t seconds);

void resetCalendar();

} // namespace sim
