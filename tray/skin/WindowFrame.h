#pragma once

#include <QHash>

class QObject;
class QWindow;

namespace Vonari {

// The frame a frameless window keeps: the tray's windows draw their own title bars and edges,
// yet the compositor still gives them its shadow and, on Windows 11, its rounded corners. A
// framed window has the style bits of a framed, resizable window and the window property
// "VonariFrame" (1: frameless with the system frame, from build 10240; 2: the flyout with the
// system's thin border, before it); a native event filter then makes its whole area client
// area, and the frame is put back whenever the window is shown or exposed. GUI thread only.

inline constexpr int kWindowFrame = 0;
inline constexpr int kFlyoutFrame = 1; // the tray popup

// Frames a window (`kind` kWindowFrame or kFlyoutFrame). Nothing for an object that is no
// window or a window without a native handle; a window framed as it asks already is left alone.
void frameWindow(QObject* window, int kind);
// The frame margins: over the whole window for a sheet (a system backdrop fills it), one pixel
// on each side otherwise. Nothing before build 10240.
void extendFrame(QWindow* window, bool sheet);
// The "frame" section of the start-up diagnostics.
void frameReport();
// The Windows build is below 10240, or cannot be read.
bool beforeWindows10();

// Every window framed and not destroyed since, with the kind it was last framed with.
const QHash<QObject*, int>& framedWindows();

} // namespace Vonari
