// The DPI awareness calls user32 and shcore export, over one process-wide awareness.

#include "Exports.h"
#include "Failures.h"

#include <errhandlingapi.h>
#include <shellscalingapi.h>
#include <sim/DpiAwareness.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A context of 0 means that no awareness is set yet; the contexts the calls accept are all
// nonzero.
struct Awareness
{
    intptr_t context = 0;
    bool perMonitorV2Known = true;
    std::vector<std::string> calls;
};

// Guards the state that awareness() returns by reference, so hold it for as long as that reference
// is used.
std::mutex awarenessLock;

Awareness& awareness()
{
    static Awareness state;
    return state;
}

// The contexts SetProcessDpiAwareness sets, in the order of PROCESS_DPI_AWARENESS.
const DPI_AWARENESS_CONTEXT kProcessAwarenessContexts[] = {
    DPI_AWARENESS_CONTEXT_UNAWARE,
    DPI_AWARENESS_CONTEXT_SYSTEM_AWARE,
    DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE,
};

// Sets the awareness when it is still unset; false when it was set already. Called with the
// lock held.
bool claimAwareness(Awareness& state, DPI_AWARENESS_CONTEXT context)
{
    // The first claim wins: after context -1 is set, a claim of -2 answers false and leaves -1 in
    // place.
    if (state.context != 0)
        return false;
    state.context = reinterpret_cast<intptr_t>(context);
    return true;
}

const compat::ModuleExports user32Awareness(
    u"user32.dll", sim::ModulePlace::Loaded,
    {
        {"SetProcessDpiAwarenessContext", compat::exported(&SetProcessDpiAwarenessContext)},
        {"SetProcessDPIAware", compat::exported(&SetProcessDPIAware)},
    });

const compat::ModuleExports shcoreAwareness(
    u"shcore.dll", sim::ModulePlace::SystemFolder,
    {
        {"SetProcessDpiAwareness", compat::exported(&SetProcessDpiAwareness)},
    });

} // namespace

BOOL WINAPI SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value)
{
    // An injected failure returns before the call is recorded, so it does not show in exportCalls.
    if (compat::failsByInjection("SetProcessDpiAwarenessContext"))
        return FALSE;
    std::lock_guard guard(awarenessLock);
    Awareness& state = awareness();
    // Recorded before validation, so rejected calls are listed too. The handle is written as a
    // signed number, for example -4 for per-monitor version 2.
    state.calls.push_back("SetProcessDpiAwarenessContext(" +
                          std::to_string(reinterpret_cast<intptr_t>(value)) + ")");
    const bool version2 = value == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
    // Version 2 is not in the table because SetProcessDpiAwareness has no value for it; it counts
    // as known just while perMonitorV2Known is set.
    const bool known = std::ranges::count(kProcessAwarenessContexts, value) > 0 ||
                       (version2 && state.perMonitorV2Known);
    // Checked ahead of the claim, so an unknown context gives the parameter error even when the
    // awareness is already set.
    if (!known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!claimAwareness(state, value)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

HRESULT WINAPI SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value)
{
    // This call answers an HRESULT, so an injected Win32 error is converted: 5 becomes 0x80070005.
    if (const std::optional<DWORD> error = compat::injectedFailure("SetProcessDpiAwareness"))
        return HRESULT_FROM_WIN32(*error);
    std::lock_guard guard(awarenessLock);
    Awareness& state = awareness();
    state.calls.push_back("SetProcessDpiAwareness(" + std::to_string(int(value)) + ")");
    // Also keeps the value within the table it indexes below.
    if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE)
        return E_INVALIDARG;
    return claimAwareness(state, kProcessAwarenessContexts[value]) ? S_OK : E_ACCESSDENIED;
}

BOOL WINAPI SetProcessDPIAware()
{
    if (compat::failsByInjection("SetProcessDPIAware"))
        return FALSE;
    std::lock_guard guard(awarenessLock);
    Awareness& state = awareness();
    state.calls.push_back("SetProcessDPIAware()");
    // The result is dropped on purpose of the return value: the call answers TRUE even when an
    // awareness was set earlier, which then stays as it was.
    claimAwareness(state, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
    return TRUE;
}

namespace sim {

// Bypasses the first-claim rule. A nonzero context makes later claims fail, and 0 makes the
// awareness unset again.
void setDpiAwareness(intptr_t context)
{
    std::lock_guard guard(awarenessLock);
    awareness().context = context;
}

intptr_t dpiAwareness()
{
    std::lock_guard guard(awarenessLock);
    return awareness().context;
}

void setPerMonitorV2Known(bool known)
{
    std::lock_guard guard(awarenessLock);
    awareness().perMonitorV2Known = known;
}

std::vector<std::string> exportCalls()
{
    std::lock_guard guard(awarenessLock);
    return awareness().calls;
}

// Also empties the recorded calls and makes version 2 known again.
void resetDpiAwareness()
{
    std::lock_guard guard(awarenessLock);
    awareness() = Awareness();
}

} // namespace sim
