/*
 * Turns each native call that carries an action or a question about the icon into one line of text
 * on a shared list, which a test clears before a step and compares or searches after it. Calls
 * with numbers or text build their own line; the others go through record(). No icon, window or
 * toast is touched, and the functions with a result return a fixed one.
 */
#include "RecordingNativeHelper.h"

#include "app/NativeHelper.h"
#include "app/Toast.h"

#include <QObject>
#include <QWindow>

// Linked ahead of the tray's library, these stand in for its native helpers in this program:
// every helper the controller calls is here, so the library's own are never linked in.

namespace Vonari {

std::vector<std::string>& nativeCalls()
{
    // Made at the first call and kept until the program ends, so lines from an earlier test stay
    // until someone clears them.
    static std::vector<std::string> calls;
    return calls;
}

namespace {

void record(const char* call, const QObject* window = nullptr)
{
    // A null window adds nothing, while a window without an object name still adds the space:
    // "showWindow" against "showWindow ".
    std::string text = call;
    if (window != nullptr)
        text += ' ' + window->objectName().toStdString();
    nativeCalls().push_back(std::move(text));
}

} // namespace

namespace NativeHelper {

void createIcon(Tray*)
{
    record("createIcon");
}

void setIconState(int state, bool attention)
{
    nativeCalls().push_back("setIconState " + std::to_string(state) + (attention ? " 1" : " 0"));
}

void suspendIcon()
{
    record("suspendIcon");
}

void showIcon()
{
    record("showIcon");
}

void removeIcon()
{
    record("removeIcon");
}

int iconX()
{
    record("iconX");
    return -1;
}

bool iconSuspect()
{
    record("iconSuspect");
    return false;
}

void showMenu(QWindow* window)
{
    record("showMenu", window);
}

void openMenu()
{
    record("openMenu");
}

void closeMenu()
{
    record("closeMenu");
}

bool menuVisible()
{
    // Leaves no line, so asking about the menu never changes a compared list.
    return false;
}

void reshowSetup()
{
    record("reshowSetup");
}

QWindow* menuWindow()
{
    return nullptr;
}

// The window watcher's line names the frame; these tests have none to describe.
QString describeFrame(QWindow*)
{
    return QString();
}

void sizeMenu(int width, int height)
{
    nativeCalls().push_back("sizeMenu " + std::to_string(width) + ' ' + std::to_string(height));
}

void styleMenu(QWindow* window)
{
    record("styleMenu", window);
}

void styleDialog(QWindow* window)
{
    record("styleDialog", window);
}

void showWindow(QWindow* window)
{
    record("showWindow", window);
}

void hideWindow(QWindow* window)
{
    record("hideWindow", window);
}

void centerWindow(QWindow* window)
{
    record("centerWindow", window);
}

void dragWindow(QObject* object)
{
    record("dragWindow", object);
}

void styleSetup(QWindow* window)
{
    record("styleSetup", window);
}

void coverWorkArea(QWindow* window)
{
    record("coverWorkArea", window);
}

void forgetGuide()
{
    record("forgetGuide");
}

void placeTopLeft(QWindow* window)
{
    record("placeTopLeft", window);
}

void activateApp()
{
    record("activateApp");
}

void holdAwake()
{
    record("holdAwake");
}

void releaseAwake()
{
    record("releaseAwake");
}

} // namespace NativeHelper

QWidget* showToast(const QString& text, int ms)
{
    // The text may hold spaces itself; the milliseconds are what follows the last one.
    nativeCalls().push_back("showToast " + text.toStdString() + ' ' + std::to_string(ms));
    return nullptr;
}

} // namespace Vonari
