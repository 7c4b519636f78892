#pragma once

// The SetWindowPos calls each window has had, as tests inspect them.

#include <winuser.h>

#include <vector>

namespace sim {

struct WindowPosition
{
    HWND insertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};
// Oldest first; the calls refused are not kept. The list outlives its window until the reset.
std::vector<WindowPosition> windowPositions(HWND window);

void resetWindowPositions();

} // namespace sim
