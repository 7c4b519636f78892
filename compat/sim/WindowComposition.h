#pragma once

// What each window asked of the desktop window manager (DwmSetWindowAttribute and
// DwmExtendFrameIntoClientArea), as tests inspect it. Both calls are exports of dwmapi.dll.

#include <dwmapi.h>

#include <vector>

namespace sim {

struct CompositionCall
{
    enum Kind { Attribute, FrameMargins };
    Kind kind;
    DWORD attribute; // Attribute: the attribute and its 32-bit value
    LONG value;
    MARGINS margins; // FrameMargins
};
// Oldest first, both kinds in one list; the calls refused are not kept. The list outlives its
// window until the reset.
std::vector<CompositionCall> compositionCalls(HWND window);

void resetCompositionCalls();

} // namespace sim
