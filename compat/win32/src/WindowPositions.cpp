// SetWindowPos, kept per window: the machine lays no windows out on a screen.

#include "Failures.h"
#include "WindowCallLog.h"

#include <errhandlingapi.h>
#include <sim/WindowPositions.h>
#include <winerror.h>
#include <winuser.h>

namespace {

compat::WindowCallLog<sim::WindowPosition>& positions()
{
    static compat::WindowCallLog<sim::WindowPosition> log;
    return log;
}

} // namespace

// Records the arguments as given and moves nothing. The flags are not interpreted: with
// SWP_NOMOVE, x and y are still stored. Failed calls are not recorded.
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    if (compat::failsByInjection("SetWindowPos"))
        return FALSE;
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    positions().add(window, {insertAfter, x, y, cx, cy, flags});
    return TRUE;
}

namespace sim {

// Returns a copy, oldest call first; empty for a window with no recorded calls.
std::vector<WindowPosition> windowPositions(HWND window)
{
    return positions().of(window);
}

void resetWindowPositions()
{
    positions().clear();
}

} // namespace sim
