#pragma once

#include "diagnostics/UiAudit.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QScreen;
class QWindow;

namespace Vonari::UiProbe {

// The scripted probe of the tray's windows: it opens and closes them through the hooks, waits
// until each has really drawn, and measures (and saves) what the window drew and what reached
// the screen. Everything here runs on the GUI thread.

struct Plan
{
    int seconds = 0;  // the longest wait of a step; 0: no run
    QString shotsDir; // empty: shots are measured and logged, not saved
};

// The callbacks the probe and the stage tool drive the tray through, in this order.
struct Hooks
{
    std::function<void()> showMenu;
    std::function<void()> closeMenu;
    std::function<QWindow*()> menuWindow;
    std::function<bool()> menuVisible;
    std::function<void(std::function<void(bool)>)> watchChanges;
    bool menuWaitsForPlacement = false;
    std::function<void(bool)> showAdvanced;
    std::function<void()> quit;
};

// One screen's pixels, grabbed once per shot moment.
struct ScreenGrab
{
    QScreen* screen = nullptr; // not owned; null when there is no screen
    QImage image;
};

// The measurement of one picture; a colour bucket is 0xffRRGGBB with each channel cut to its
// upper five bits.
struct ImageStats
{
    int pixels = 0; // 0: nothing measured
    QList<QPair<quint32, int>> top; // at most four buckets, the most frequent first
    double meanLuma = 0;
};

// From a window to its rectangle on screen; an empty rectangle means the window's own geometry.
using GeometryHook = std::function<QRect(QWindow*)>;

Plan parseOptions(const QStringList& arguments);
QString help();
void setGeometryHook(GeometryHook hook);
// The window's rectangle on screen, through the hook when one is set.
QRect geometryOf(QWindow* window);

// Starts the run and returns; the run goes on in the event loop and ends through the quit hook.
void run(const Plan& plan, const Hooks& hooks);
// Waits until the condition holds and the window has settled, or until the limit, then calls
// `done` once; `done` may run before this returns.
void settle(std::function<bool()> ready, std::function<QWindow*()> window, bool waitForPlacement,
            int timeoutMs, std::function<void()> done);
// Waits until the window's picture has held still (StillPicture), or until the limit, then
// calls `done` once: a shot after it shows no fade or slide half run.
void settleStill(std::function<QWindow*()> window, int timeoutMs, std::function<void()> done);
// Every pending wait looks again at once; the argument is ignored.
void recheckAll(bool changed);
// The first top-level window named "advanced", or null.
QWindow* advancedWindow();

// One shot moment: the window (may be null) and every other visible Quick window.
void shoot(const Plan& plan, const QString& name, QWindow* window);
void shootWindow(const Plan& plan, const QString& name, QWindow* window, const ScreenGrab& grab);
ScreenGrab grabScreen(QWindow* window);
ImageStats analyseImage(const QImage& image);
void reportImage(const QString& kind, const QImage& image, const ImageStats& stats);
void writeShot(const Plan& plan, const QImage& image, const QString& name, const QString& kind);
QString shotPath(const QString& folder, const QString& name, const QString& kind);
// The audit's options, parsed from the application's arguments on first use.
const UiAudit::Options& auditOptions();

} // namespace Vonari::UiProbe
