#pragma once

// The user's system colours that GetSysColor reads. After resetSysColors the window colour
// (COLOR_WINDOW) is white and its text (COLOR_WINDOWTEXT) black, as on a fresh Windows.

#include <minwindef.h>

namespace sim {

// `colour` as 0x00BBGGRR; an element other than those two is refused (std::invalid_argument).
void setSysColor(int element, DWORD colour);

void resetSysColors();

} // namespace sim
