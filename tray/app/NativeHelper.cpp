#include "app/NativeHelper.h"

// Placeholders until the notification-area icon, the popup and the window services exist: the
// controller's calls change nothing yet.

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
void activateApp() {}
void holdAwake() {}
void releaseAwake() {}

} // namespace Vonari::NativeHelper
