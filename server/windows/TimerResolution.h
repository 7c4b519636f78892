#pragma once

namespace Vonari {

// The process keeps the system timer at 1 ms while at least one count is held: winmm's
// timeBeginPeriod(1) with the first count, timeEndPeriod(1) with the last release. Without
// winmm or either function nothing is counted or asked, for the life of the process.

// Takes (true) or drops (false) one count; dropping at zero does nothing.
void requestTimerResolution(bool take);

// The process-wide switch: one count while on. Repeating the current setting changes nothing,
// also when threads race.
void holdTimerResolution(bool on);

// Counts held right now, across every holder and the process-wide switch.
int timerResolutionHolds();

} // namespace Vonari
