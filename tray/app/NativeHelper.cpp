#include "app/NativeHelper.h"

#include <QGuiApplication>
#include <QWindow>

// Placeholders until the notification-area icon, the popup and the window services exist: the
// controller's calls change nothing yet, except the activation of a window.

namespace Vonari::NativeHelper {

void createIcon(Tray*) {}
void setIconState(int, bool) {}
void suspendIcon() {}
void showIcon() {}
void removeIcon() {}

int iconX()
{
    return -1;
}

bool iconSuspect()
{
    return false;
}

void showMenu(QWindow*) {}
void closeMenu() {}

QWindow* menuWindow()
{
    return nullptr;
}

void sizeMenu(int, int) {}
void styleMenu(QWindow*) {}
void styleDialog(QWindow*) {}
void showWindow(QWindow*) {}
void hideWindow(QWindow*) {}
void centerWindow(QWindow*) {}
void dragWindow(QObject*) {}
void styleSetup(QWindow*) {}
void coverWorkArea(QWindow*) {}
void forgetGuide() {}
void placeTopLeft(QWindow*) {}
void holdAwake() {}
void releaseAwake() {}

void activateFirstWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && !window->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
            window->requestActivate();
            return;
        }
    }
}

} // namespace Vonari::NativeHelper
