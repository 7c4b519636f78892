#pragma once

// The user's system colours that GetSysColor reads. After resetSysColors they are those of a
// fresh Windows: the window colour (COLOR_WINDOW) white and its text (COLOR_WINDOWTEXT) black,
// the selection (COLOR_HIGHLIGHT) blue (0, 120, 215) under white text (COLOR_HIGHLIGHTTEXT),
// button faces (COLOR_BTNFACE) light grey (240, 240, 240) and disabled text (COLOR_GRAYTEXT)
// grey (109, 109, 109).

#include <minwindef.h>

namespace sim {

// `colour` as 0x00BBGGRR; an element other than those is refused (std::invalid_argument).
void setSysColor(int element, DWORD colour);

void resetSysColors();

} // namespace sim
