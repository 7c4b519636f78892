#pragma once

#include <QRect>

class QWindow;

namespace Vonari {

// Room and geometry for the tray's QML windows, which place themselves from their own code and
// would otherwise fight their window over the geometry. GUI thread only.

// The work area of the screen under the pointer (else the window's, else the primary screen)
// less the window's frame margins and `edge` on every side; less the margins alone when the
// edge leaves no room. Empty without a screen. A null window has no margins.
QRect roomForWindow(QWindow* window, int edge);

// Sets the window's geometry to the rectangle at most twice in a row for one rectangle at one
// device pixel ratio, so that a window and its QML that answer each other's moves come to rest.
// Nothing for a null window or an empty size.
void placeWindowAtMostTwice(QWindow* window, const QRect& rect);

} // namespace Vonari
