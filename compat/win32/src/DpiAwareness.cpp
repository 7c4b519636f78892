// The DPI awareness calls user32 and shcore export, over one process-wide awareness.

#include "Exports.h"
#include "Failures.h"

#include <errhandlingapi.h>
#include <shellscalingapi.h>
#include <sim/DpiAwareness.h>
#include <winerror.h>
#include <winuser.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

struct Awareness
{
    intptr_t context = 0;
    bool perMonitorV2Known = true;
    std::vector<std::string> calls;
};

std::mutex awarenessLock;

Awareness& awareness()
{
    static Awareness state;
    return state;
}

void recordCall(std::string call)
{
    std::lock_guard guard(awarenessLock);
    awareness().calls.push_back(std::move(call));
}

// Sets the awareness when it is still unset; false when it was set already.
bool claimAwareness(intptr_t context)
{
    std::lock_guard guard(awarenessLock);
    if (awareness().context != 0)
        return false;
    awareness().context = context;
    return true;
}

const compat::ModuleExports user32(
    u"user32.dll", sim::ModulePlace::Loaded,
    {
        {"SetProcessDpiAwarenessContext", compat::exported(&SetProcessDpiAwarenessContext)},
        {"SetProcessDPIAware", compat::exported(&SetProcessDPIAware)},
    });

const compat::ModuleExports shcore(
    u"shcore.dll", sim::ModulePlace::SystemFolder,
    {
        {"SetProcessDpiAwareness", compat::exported(&SetProcessDpiAwareness)},
    });

} // namespace

BOOL WINAPI SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value)
{
    if (compat::failsByInjection("SetProcessDpiAwarenessContext"))
        return FALSE;
    const intptr_t context = reinterpret_cast<intptr_t>(value);
    recordCall("SetProcessDpiAwarenessContext(" + std::to_string(context) + ")");
    bool known = false;
    {
        std::lock_guard guard(awarenessLock);
        known = context <= -1 && context >= (awareness().perMonitorV2Known ? -4 : -3);
    }
    if (!known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!claimAwareness(context)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

HRESULT WINAPI SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("SetProcessDpiAwareness"))
        return HRESULT_FROM_WIN32(*error);
    recordCall("SetProcessDpiAwareness(" + std::to_string(int(value)) + ")");
    if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE)
        return E_INVALIDARG;
    // Unaware is context -1, system aware -2, per monitor -3.
    return claimAwareness(-1 - intptr_t(value)) ? S_OK : E_ACCESSDENIED;
}

BOOL WINAPI SetProcessDPIAware()
{
    if (compat::failsByInjection("SetProcessDPIAware"))
        return FALSE;
    recordCall("SetProcessDPIAware()");
    claimAwareness(-2);
    return TRUE;
}

namespace sim {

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

void resetDpiAwareness()
{
    std::lock_guard guard(awarenessLock);
    awareness() = Awareness();
}

} // namespace sim
