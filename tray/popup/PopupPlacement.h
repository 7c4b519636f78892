#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>

class QScreen;

namespace Vonari {

// Where the taskbar stands and where the tray popup goes. Edges are Qt::Edge values: 1 top,
// 2 left, 4 right, 8 bottom. Rectangles are Qt's, with inclusive right() and bottom().

// The shell's taskbar edge; bottom when the shell cannot say.
int taskbarEdge();

// The edge on which the available geometry leaves the screen's largest inset, the first of
// bottom, top, left and right on a tie; the shell's edge when there is no inset or the
// available geometry is empty or off the screen.
int taskbarEdgeWithin(const QRect& screen, const QRect& available);
// The same for a screen; the shell's edge for a null one.
int taskbarEdgeOf(QScreen* screen);

// The available geometry when it is non-empty and lies on the screen. Otherwise one of the
// smaller of the two sizes, standing against the side away from a taskbar on `edge`: at the
// bottom-left for a top taskbar, at the top-right for a left one, else at the top-left.
QRect workAreaWithin(const QRect& screen, const QRect& available, int edge);
// The same for a screen, the fallback against the shell's edge; empty for a null screen.
QRect workAreaOf(QScreen* screen);

// The strip between the screen and the work area on that edge; empty when there is none.
QRect taskbarRect(const QRect& screen, const QRect& work, int edge);

// Pixels between popup and taskbar on that Windows build (0: unreadable, counted as old).
int popupGap(uint32_t build);

// "top", "left", "right" or, for any other edge, "bottom".
const char* edgeName(int edge);

struct PopupPlacement
{
    QRect work;     // where the popup may stand
    QRect taskbar;  // taskbarRect of the screen and the work area
    QRect icon;     // the icon rectangle anchored to; empty when it was not used
    QRect geometry; // the popup's own
};

// The popup of that size on a screen with that available geometry and taskbar edge: in the
// work area's corner by the taskbar, `gap` away from it, its far edge no further than the
// icon's when the icon lies on the taskbar's strip (or there is no strip, as with a taskbar
// that hides itself), and kept inside the work area.
PopupPlacement placePopup(const QRect& screen, const QRect& available, int edge, const QRect& icon,
                          int gap, const QSize& size);

} // namespace Vonari
