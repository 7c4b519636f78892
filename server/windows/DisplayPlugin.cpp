/*
 * Turns the answer of virtualDisplaySupport() into a display policy or a logged reason. WinDisplay
 * is built for the usable case alone; the other answers give null, so the caller must test the
 * result before using it.
 */
#include "windows/DisplayPlugin.h"

#include "base/Log.h"
#include "windows/VirtualDisplaySupport.h"
#include "windows/WinDisplay.h"

namespace Vonari {

std::unique_ptr<SysDisplay> createDisplayPlugin(Clock& clock)
{
    switch (virtualDisplaySupport()) {
    case kVirtualDisplayUsable:
        logOutput("loaded display: VoWinRes");
        return std::make_unique<WinDisplay>(clock);
    case kVirtualDisplayNotInstalled:
        logOutput("no virtual display: the Brevane Link display driver is not installed");
        return nullptr;
    case kVirtualDisplayArmMachine:
        logOutput("no virtual display: ARM PCs need a signed driver we cannot ship");
        return nullptr;
    case kVirtualDisplayOldWindows:
        logOutput("no virtual display: indirect display drivers need Windows 10");
        return nullptr;
    // Takes the answers not named above, so that a null is never returned without a line.
    default:
        logOutput("no virtual display on this platform");
        return nullptr;
    }
}

} // namespace Vonari
