#pragma once

// The process's DPI awareness, as the calls user32 and shcore export set it. After
// resetDpiAwareness it is unset, every awareness context is known and no call has been made.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The awareness as an awareness context's value: -1 unaware, -2 system aware, -3 per monitor,
// -4 per monitor version 2; 0 while unset. Setting it stands for an application manifest.
void setDpiAwareness(intptr_t context);
intptr_t dpiAwareness();
// Without version 2 (Windows 10 before the Creators Update), SetProcessDpiAwarenessContext
// refuses -4.
void setPerMonitorV2Known(bool known);

// The DPI calls made, in order, written as "Name(argument)" or "Name()".
std::vector<std::string> exportCalls();

void resetDpiAwareness();

} // namespace sim
