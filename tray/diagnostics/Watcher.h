#pragma once

#include <QString>
#include <QtGlobal>

class QObject;
class QWindow;

namespace Vonari {

class Clock;

// The window-event watcher writes the life of the tray's windows into the tray log under the
// category "ui": each entry with the time since that window's previous one, a report when a
// window keeps appearing and disappearing, the user-interface actions, the application's state
// and the focus window, and a summary. Everything here runs on the GUI thread.

// Attaches a watcher to the window, which owns it, unless one watches it already, whatever its
// name. A null window is ignored.
void watchWindow(QObject* window, const QString& name);

// Once per process: the application's state changes and the window that takes the focus.
void watchApplication();

// How the platform describes a window's frame, which ends each geometry line; without one the
// line ends at the screen. The native helpers that know it sit above the diagnostics.
using FrameDescriber = QString (*)(QWindow* window);
void setFrameDescriber(FrameDescriber describe);

// One line for a user-interface action; the detail is left out when empty.
void uiAct(const QString& area, const char* what, const QString& detail);

// The summary section: each live watcher's counts and its window's state, and the loop flag.
void uiSummary();

// Whether any window has been reported for a visibility loop.
bool uiLoopDetected();

// The watcher's name for the window, else its title, else "<ClassName>"; "(none)" for null.
QString windowLabel(QWindow* window);

// The window type, then every set flag the watcher names, joined with "|".
QString windowFlagsText(Qt::WindowFlags flags);

// The clock the watchers read, in place of the process's steady clock; the user-interface
// clock starts again at its next reading. The clock must outlive every reading.
void setUiClock(Clock& clock);

} // namespace Vonari
