#pragma once

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

class QObject;
class QScreen;
class QWindow;

namespace Vonari {

class Tray;
class TrayPopup;

// The tray program's native work for the controller and the start-up: the notification-area
// icon, the popup, the placing and styling of the tray's windows, and the keep-awake hold while
// a client is connected. GUI thread only. Functions given a null window do nothing.
namespace NativeHelper {

// The icon: created once for the controller, drawn for a server state (`Tray::ServerState`)
// or with the attention picture, made inert during a setup phase and live again after it.
void createIcon(Tray* tray);
void setIconState(int state, bool attention);
// Chooses, tints and sets the picture for the state, the attention flag and the taskbar.
void drawIcon();
// The picture ":/NAME.png" and its "@2x" twin (either left out when missing), tinted white on a
// dark taskbar and black on a light one, with a halo before Windows 10.
QIcon makeIcon(const QString& name, bool tinted, bool dark);
// The picture over a black shadow of its shape grown by the radius, at about half its alpha,
// so that it stands out on any taskbar colour.
QImage halo(const QImage& image, int radius);
// A left or right click toggles the popup; nothing while the icon is inert.
void onIconActivated(QSystemTrayIcon::ActivationReason reason);
void suspendIcon();
void showIcon();
void removeIcon();
// The icon's centre x minus the guide window's x; -1 when either is missing.
int iconX();
// The same for an icon's rectangle on screen and a guide window's left edge; -1 for an empty
// rectangle.
int iconXWithin(const QRect& icon, int guideX);
bool iconSuspect();

// The popup, built on first use, and the windows.
TrayPopup& popup();
void openMenu();
void closeMenu();
void showMenu(QWindow* window);
void sizeMenu(int width, int height);
// The popup's window, or null before it has one.
QWindow* menuWindow();
bool menuVisible();
// Empty: the popup's window sits where its own geometry says.
QRect menuGeometry();
void styleMenu(QWindow* window);
void styleDialog(QWindow* window);
void showWindow(QWindow* window);
void hideWindow(QWindow* window);
void centerWindow(QWindow* window);
void dragWindow(QObject* object);
void styleSetup(QWindow* window);
void reshowSetup();
// Full work-area height at the right edge of the screen's work area (the primary screen's when
// none is given).
void dockRight(QWindow* window, QScreen* screen = nullptr);
void coverWorkArea(QWindow* window);
void forgetGuide();
void placeTopLeft(QWindow* window);
// The first visible top-level window that accepts focus asks to be activated.
void activateApp();
// "outer W, client W, scene W, short by N" from the native window's rectangles; empty when
// they cannot be read.
QString describeFrame(QWindow* window);

// The PC and its display stay awake, and the lid-close action is held, from the first client
// to the last one leaving; a second hold or a release without one changes nothing.
void holdAwake();
void releaseAwake();

} // namespace NativeHelper
} // namespace Vonari
