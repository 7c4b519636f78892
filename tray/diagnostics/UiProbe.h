#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QWindow;

namespace Vonari::UiProbe {

// The scripted probe of the tray's windows. This build carries the probe's entry points only:
// the probe is off in every run.

struct Plan
{
    int seconds = 0; // 0: off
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

// From a window to its rectangle on screen; an empty rectangle means the window's own geometry.
using GeometryHook = std::function<QRect(QWindow*)>;

Plan parseOptions(const QStringList& arguments);
void run(const Plan& plan, const Hooks& hooks);
void setGeometryHook(GeometryHook hook);
// The window's rectangle on screen, through the hook when one is set.
QRect geometryOf(QWindow* window);
QString help();

} // namespace Vonari::UiProbe
