// The desktop window manager's composition switch.

#include "Exports.h"
#include "Failures.h"

#include <dwmapi.h>
#include <sim/DesktopComposition.h>

#include <atomic>

namespace {

std::atomic<bool> compositionEnabled{true};

const compat::ModuleExports dwmapi(
    u"dwmapi.dll", sim::ModulePlace::SystemFolder,
    {{"DwmIsCompositionEnabled", compat::exported(&DwmIsCompositionEnabled)}});

} // namespace

HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("DwmIsCompositionEnabled"))
        return HRESULT_FROM_WIN32(*error);
    if (enabled == nullptr)
        return E_INVALIDARG;
    *enabled = compositionEnabled.load() ? TRUE : FALSE;
    return S_OK;
}

namespace sim {

void setCompositionEnabled(bool enabled)
{
    compositionEnabled.store(enabled);
}

void resetDesktopComposition()
{
    compositionEnabled.store(true);
}

} // namespace sim
