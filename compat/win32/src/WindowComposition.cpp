// The desktop window manager's per-window calls, kept per window: nothing is composed here.

#include "Exports.h"
#include "Failures.h"
#include "WindowCallLog.h"

#include <dwmapi.h>
#include <sim/WindowComposition.h>
#include <winuser.h>

#include <cstring>

namespace {

// Built on first use, so it does not depend on the order in which static objects are initialised.
// Both calls below add to this one log, which keeps their order for a window.
compat::WindowCallLog<sim::CompositionCall>& calls()
{
    static compat::WindowCallLog<sim::CompositionCall> log;
    return log;
}

const compat::ModuleExports dwmapiWindow(
    u"dwmapi.dll", sim::ModulePlace::SystemFolder,
    {{"DwmSetWindowAttribute", compat::exported(&DwmSetWindowAttribute)},
     {"DwmExtendFrameIntoClientArea", compat::exported(&DwmExtendFrameIntoClientArea)}});

} // namespace

// An injected result comes before the checks, so it is returned even for a bad window. A call that
// fails in any way leaves no record.
HRESULT WINAPI DwmSetWindowAttribute(HWND hwnd, DWORD dwAttribute, LPCVOID pvAttribute,
                                     DWORD cbAttribute)
{
    if (const std::optional<HRESULT> result = compat::injectedResult("DwmSetWindowAttribute"))
        return *result;
    if (!IsWindow(hwnd))
        return E_HANDLE;
    // Each attribute is taken as a single LONG, whichever it is; another size is refused.
    if (pvAttribute == nullptr || cbAttribute != sizeof(LONG))
        return E_INVALIDARG;
    LONG value = 0;
    // Copied bytewise, as the untyped pointer promises no alignment for a LONG.
    std::memcpy(&value, pvAttribute, sizeof value);
    calls().add(hwnd, {sim::CompositionCall::Attribute, dwAttribute, value, {}});
    return S_OK;
}

HRESULT WINAPI DwmExtendFrameIntoClientArea(HWND hWnd, const MARGINS* pMarInset)
{
    if (const std::optional<HRESULT> result =
            compat::injectedResult("DwmExtendFrameIntoClientArea"))
        return *result;
    if (!IsWindow(hWnd))
        return E_HANDLE;
    if (pMarInset == nullptr)
        return E_INVALIDARG;
    // Attribute and value mean nothing for margins and stay 0.
    calls().add(hWnd, {sim::CompositionCall::FrameMargins, 0, 0, *pMarInset});
    return S_OK;
}

namespace sim {

std::vector<CompositionCall> compositionCalls(HWND window)
{
    return calls().of(window);
}

void resetCompositionCalls()
{
    calls().clear();
}

} // namespace sim
