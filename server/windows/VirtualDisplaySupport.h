#pragma once

namespace Vonari {

// Whether this PC can have the virtual display: the codes of virtualDisplaySupport, which the
// tray also receives.
inline constexpr int kVirtualDisplayUsable = 0; // also when the driver's state is unknown
inline constexpr int kVirtualDisplayNotInstalled = 1;
inline constexpr int kVirtualDisplayArmMachine = 2;
inline constexpr int kVirtualDisplayDriverProblem = 4;
inline constexpr int kVirtualDisplayOldWindows = 5; // before Windows 10, or the build unknown

// Asks the system each time, except for the build (windowsBuild). A driver whose state cannot
// be read counts as usable: opening it later reports the real problem.
int virtualDisplaySupport();

} // namespace Vonari
