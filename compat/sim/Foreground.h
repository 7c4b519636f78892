#pragma once

// The foreground window as GetForegroundWindow reports it, and the process
// GetWindowThreadProcessId names for a window.
//
// Until a test sets the foreground, both are answered from the X display named by DISPLAY, so
// that native windows (a QWindow's winId under the xcb platform) behave as on a desktop: the
// foreground is the top-level window holding the display's input focus, and a window's process
// is its _NET_WM_PID, with the process's first thread (whose id on this host is the process id)
// as the window's thread. Without a display there is no foreground. The machine's own windows
// (<sim/Windows.h>) always belong to their creating thread in this process.
//
// After setForegroundWindow the answers are the test's alone: the window set last is the
// foreground, and each window set since the last reset belongs to the process given for it.
// resetForeground goes back to the display.

#include <minwindef.h>
#include <winuser.h>

namespace sim {

// A null window: no window is in the foreground.
void setForegroundWindow(HWND window, DWORD processId);

void resetForeground();

} // namespace sim
