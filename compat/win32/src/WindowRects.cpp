// GetWindowRect and GetClientRect: the machine lays out no windows of its own, so only the
// toolkit's windows have rectangles, as its window system reports them.

#include "Failures.h"

#include <errhandlingapi.h>
#include <sim/HostWindows.h>
#include <winerror.h>
#include <winuser.h>

#include <mutex>

namespace {

struct Rects
{
    std::mutex lock;
    sim::HostWindowRects source;
};

Rects& rects()
{
    static Rects state;
    return state;
}

// Both rectangles of a window, or FALSE with the error Windows gives.
BOOL readRects(std::string_view function, HWND window, LPRECT rect, bool client)
{
    if (compat::failsByInjection(function))
        return FALSE;
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sim::HostWindowRects source;
    {
        Rects& state = rects();
        std::lock_guard guard(state.lock);
        source = state.source;
    }
    RECT whole{};
    RECT inner{};
    if (!IsWindow(window) || !source || !source(window, whole, inner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = client ? inner : whole;
    return TRUE;
}

} // namespace

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect)
{
    return readRects("GetWindowRect", window, rect, false);
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect)
{
    return readRects("GetClientRect", window, rect, true);
}

namespace sim {

void setHostWindowRects(HostWindowRects source)
{
    Rects& state = rects();
    std::lock_guard guard(state.lock);
    state.source = std::move(source);
}

} // namespace sim
