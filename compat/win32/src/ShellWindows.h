#pragma once

// What the window calls reach of the simulated shell's windows, which belong to Explorer's
// process and not to this one.

#include <winuser.h>

#include <optional>

namespace compat {

bool isShellWindow(HWND window);
// The Explorer process that owns the window; nothing for another window.
std::optional<DWORD> shellWindowProcess(HWND window);
// The window's answer to a message sent to it; nothing for a window that is not the shell's.
std::optional<LRESULT> shellAnswer(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace compat
