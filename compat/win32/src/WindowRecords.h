#pragma once

// What the window calls outside Windows.cpp reach of a window's record.

#include <winuser.h>

#include <functional>
#include <map>
#include <string>

namespace compat {

using WindowProperties = std::map<std::u16string, HANDLE>;

// Runs `use` on the window's properties under the window table's lock; false, with
// ERROR_INVALID_WINDOW_HANDLE as the last error, for a handle that is no window.
bool withWindowProperties(HWND window, const std::function<void(WindowProperties&)>& use);

} // namespace compat
