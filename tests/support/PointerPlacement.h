#pragma once

#include <winuser.h>

namespace Vonari {

// Puts the simulated machine's pointer at (x, y) on the virtual desktop, by a relative move as
// injected input makes one.
inline void placePointer(LONG x, LONG y)
{
    POINT now{};
    GetCursorPos(&now);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = x - now.x;
    move.mi.dy = y - now.y;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &move, sizeof move);
}

} // namespace Vonari
