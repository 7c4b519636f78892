#pragma once

// Windows the process's toolkit makes are windows of the machine too: every native window Qt
// creates (the handle QWindow::winId gives, on any platform plugin) is adopted when Qt creates
// it and dropped when Qt destroys it (compat/qt), with the style Qt gives a frameless top-level
// window on Windows (kQtFramelessStyle). Such a window belongs to the thread that adopted it,
// has no class, name or procedure of its own, and shows in sim::openWindows while it lives;
// sim::reset drops it too.

#include <winuser.h>

#include <functional>

namespace sim {

// WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
inline constexpr LONG_PTR kQtFramelessStyle = 0x86000000L;

// False for a null handle and for one that already names a window.
bool adoptHostWindow(HWND window, LONG_PTR style);
// The handle is no window from then on; nothing for one that is none.
void dropHostWindow(HWND window);

// Where the toolkit's window system places a window it made, in device pixels: the whole window
// on screen and the client area in client coordinates; false when it has no such window.
using HostWindowRects = std::function<bool(HWND window, RECT& whole, RECT& client)>;
// GetWindowRect and GetClientRect answer through it; an empty one leaves them no geometry.
void setHostWindowRects(HostWindowRects rects);

} // namespace sim
