#pragma once

namespace Vonari {

// The process keeps the 1 ms system timer resolution while at least one reference is held.
// There is no multimedia timer on this platform, so the references are only counted.

// Takes (true) or drops (false) one reference; dropping at zero does nothing.
void requestTimerResolution(bool take);

// The process-wide switch: one reference while on. Repeating the current setting changes
// nothing, also when threads race.
void holdTimerResolution(bool on);

// References held right now, across every holder and the process-wide switch.
int timerResolutionHolds();

} // namespace Vonari
