#pragma once

class QObject;
class QWindow;

namespace Vonari {

class Tray;

// The tray program's native work for the controller and the start-up: the notification-area
// icon, the popup, the placing and styling of the tray's windows, and the keep-awake hold while
// a client is connected. GUI thread only. Functions given a null window do nothing.
namespace NativeHelper {

// The icon: created once for the controller, drawn for a server state (`Tray::ServerState`)
// or with the attention picture, made inert during a setup phase and live again after it.
void createIcon(Tray* tray);
void setIconState(int state, bool attention);
void suspendIcon();
void showIcon();
void removeIcon();
// The icon's centre x minus the guide window's x; -1 when either is missing.
int iconX();
bool iconSuspect();

// The popup and the windows.
void showMenu(QWindow* window);
void closeMenu();
// The popup's window, or null before it has one.
QWindow* menuWindow();
void sizeMenu(int width, int height);
void styleMenu(QWindow* window);
void styleDialog(QWindow* window);
void showWindow(QWindow* window);
void hideWindow(QWindow* window);
void centerWindow(QWindow* window);
void dragWindow(QObject* object);
void styleSetup(QWindow* window);
void coverWorkArea(QWindow* window);
void forgetGuide();
void placeTopLeft(QWindow* window);
// The first visible top-level window that accepts focus asks to be activated.
void activateFirstWindow();

// The PC and its display stay awake, and the lid-close action is held, from the first client
// to the last one leaving; a second hold or a release without one changes nothing.
void holdAwake();
void releaseAwake();

} // namespace NativeHelper
} // namespace Vonari
