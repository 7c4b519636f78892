#include "RecordingNativeHelper.h"

#include "app/NativeHelper.h"

// Linked ahead of the tray's library, these stand in for its native helpers in this program.

namespace Vonari {

std::vector<std::string>& nativeCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

namespace NativeHelper {

void createIcon(Tray*)
{
    nativeCalls().push_back("createIcon");
}

void setIconState(int state, bool attention)
{
    nativeCalls().push_back("setIconState " + std::to_string(state) + (attention ? " 1" : " 0"));
}

void suspendIcon()
{
    nativeCalls().push_back("suspendIcon");
}

void showIcon()
{
    nativeCalls().push_back("showIcon");
}

void removeIcon()
{
    nativeCalls().push_back("removeIcon");
}

void showMenu(QWindow*)
{
    nativeCalls().push_back("showMenu");
}

void closeMenu()
{
    nativeCalls().push_back("closeMenu");
}

QWindow* menuWindow()
{
    return nullptr;
}

void activateFirstWindow()
{
    nativeCalls().push_back("activateFirstWindow");
}

void holdAwake()
{
    nativeCalls().push_back("holdAwake");
}

void releaseAwake()
{
    nativeCalls().push_back("releaseAwake");
}

} // namespace NativeHelper
} // namespace Vonari
