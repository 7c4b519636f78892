// The simulated machine's control calls: each stand-in keeps its state with itself, and these
// reach all of them.

#include "Failures.h"
#include "HandleTable.h"
#include "NamedObjects.h"
#include "SimClock.h"

#include <errhandlingapi.h>
#include <sim/Calendar.h>
#include <sim/Console.h>
#include <sim/Clipboard.h>
#include <sim/Compute.h>
#include <sim/Cursors.h>
#include <sim/DebugHelp.h>
#include <sim/DesktopComposition.h>
#include <sim/Debugger.h>
#include <sim/DeviceInfoSets.h>
#include <sim/DeviceNotifications.h>
#include <sim/DeviceTree.h>
#include <sim/Direct3D.h>
#include <sim/Displays.h>
#include <sim/DriverHost.h>
#include <sim/DriverStore.h>
#include <sim/Elevation.h>
#include <sim/EventLog.h>
#include <sim/ExecutionState.h>
#include <sim/Foreground.h>
#include <sim/GraphicsCapture.h>
#include <sim/Input.h>
#include <sim/KnownFolders.h>
#include <sim/Lid.h>
#include <sim/LocalMemory.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/MultimediaTimer.h>
#include <sim/PowerNotifications.h>
#include <sim/PowerPlans.h>
#include <sim/Processes.h>
#include <sim/Registry.h>
#include <sim/RemoteSession.h>
#include <sim/Screen.h>
#include <sim/Security.h>
#include <sim/Shell.h>
#include <sim/SysColors.h>
#include <sim/SystemParameters.h>
#include <sim/WindowComposition.h>
#include <sim/WindowPositions.h>
#include <sim/Taskbar.h>
#include <sim/Windows.h>
#include <sim/WindowsVersion.h>
#include <winerror.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sim {
namespace {

// The state of each stand-in that keeps some of its own, back to its defaults.
constexpr void (*kStandInResets[])() = {
    &resetModules,
    &resetDeviceNotifications,
    &resetRegistry,
    &resetDeviceInfoSets,
    &resetDeviceTree,
    &resetDriverStore,
    &resetMultimediaTimer,
    &resetWindowsVersion,
    &resetDebugHelp,
    &resetEventLog,
    &resetDisplays,
    &resetConsole,
    &resetDebugger,
    &resetDirect3D,
    &resetGraphicsCapture,
    &resetCompute,
    &resetInput,
    &resetClipboard,
    &resetWindows,
    &resetCalendar,
    &resetDesktopComposition,
    &resetRemoteSession,
    &resetPowerPlans,
    &resetLocalMemory,
    &resetCursors,
    &resetScreen,
    &resetSecurity,
    &resetSystemParameters,
    &resetWindowPositions,
    &resetCompositionCalls,
    &resetTaskbar,
    &resetForeground,
    &resetShell,
    &resetProcesses,
    &resetElevation,
    &resetKnownFolders,
    &resetSysColors,
    &resetLid,
    &resetPowerNotifications,
    &resetExecutionState,
};

} // namespace

void reset()
{
    // Comes first so that no failure armed earlier is still waiting when the later steps make
    // their own calls.
    compat::clearFailures();
    // Devices first: their removal cleans up the files that handles still hold open.
    resetDriverHost();
    // Then, so that the named objects this process held are let go of before the root moves.
    compat::closeAllHandles();
    compat::restoreClockFactor();
    // The root can only move once no named object is held. After closeAllHandles a refusal means
    // that something other than a handle kept one alive.
    if (!compat::restoreNamespaceRoot())
        throw std::logic_error("a named object outlived its handles");
    // Runs in the table's order, so the displays are reset before the lid.
    for (const auto standInReset : kStandInResets)
        standInReset();
    // Comes last because the steps above may set an error of their own. It clears the calling
    // thread's code only.
    SetLastError(ERROR_SUCCESS);
}

void failNext(std::string_view function, DWORD error, unsigned nth)
{
    // The false makes this a single failure at the nth call, where failEvery passes true and
    // starts from the first.
    compat::armFailure(function, error, nth, false);
}

void failEvery(std::string_view function, DWORD error)
{
    compat::armFailure(function, error, 1, true);
}

void failNoMore(std::string_view function)
{
    compat::disarmFailure(function);
}

std::vector<std::string_view> failableFunctions()
{
    return compat::failableFunctions();
}

// Gives a snapshot: kind and name are copied into strings of their own, so the list can still be
// read after the handles are closed.
std::vector<OpenHandle> openHandles()
{
    std::vector<OpenHandle> open;
    for (const compat::HandleRecord& record : compat::handleRecords())
        open.push_back({record.handle, std::string(record.object->kind()),
                        std::u16string(record.object->name())});
    // Sorted by the handle's numeric value, so the result does not depend on the order in which
    // the table lists its records.
    std::ranges::sort(open, {}, [](const OpenHandle& h) { return uintptr_t(h.handle); });
    return open;
}

void setClockFactor(double factor)
{
    // The finite check is needed beside the comparison: NaN <= 0 is false and infinity is above 0,
    // so both would get through. 0.5 and 2 pass; 0 and -1 throw.
    if (!std::isfinite(factor) || factor <= 0)
        throw std::invalid_argument("a clock factor is positive");
    compat::setClockFactor(factor);
}

double clockFactor()
{
    return compat::clockFactor();
}

// Refused while this process holds named objects, so call it before creating any or after closing
// them. The refusal is thrown, not returned.
void setNamespaceRoot(std::string folder)
{
    if (!compat::setNamespaceRoot(std::move(folder)))
        throw std::logic_error("this process holds named objects under the present root");
}

std::string namespaceRoot()
{
    return compat::namespaceRoot();
}

} // namespace sim
