// The desktop window manager's composition switch.

#include "Exports.h"
#include "Failures.h"
#include "InheritedSetting.h"
#include "SettingRefusal.h"

#include <dwmapi.h>
#include <sim/DesktopComposition.h>

#include <atomic>
#include <optional>
#include <string>

namespace {

// Composition starts on when the variable is unset or 1 and off when it is 0; any other text is
// handed to refuseSetting.
bool compositionAtStart()
{
    // Static, so the first use and each later reset ask the same object for the initial text.
    static const compat::InheritedSetting setting(sim::kCompositionVariable);
    const std::optional<std::string>& text = setting.initial();
    if (!text || *text == "1")
        return true;
    if (*text != "0")
        compat::refuseSetting(sim::kCompositionVariable, "is neither 0 nor 1", *text);
    return false;
}

// Function-local, so that a call from another source's static initialiser finds it set.
std::atomic<bool>& compositionEnabled()
{
    static std::atomic<bool> enabled{compositionAtStart()};
    return enabled;
}

const compat::ModuleExports dwmapiDesktop(
    u"dwmapi.dll", sim::ModulePlace::SystemFolder,
    {{"DwmIsCompositionEnabled", compat::exported(&DwmIsCompositionEnabled)}});

} // namespace

HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled)
{
    // This function answers with an HRESULT and not through the last error, so an injected Win32
    // code is wrapped: 5 comes out as 0x80070005.
    if (const std::optional<DWORD> error = compat::injectedFailure("DwmIsCompositionEnabled"))
        return HRESULT_FROM_WIN32(*error);
    if (enabled == nullptr)
        return E_INVALIDARG;
    *enabled = compositionEnabled().load() ? TRUE : FALSE;
    return S_OK;
}

namespace sim {

void setCompositionEnabled(bool enabled)
{
    compositionEnabled().store(enabled);
}

// Goes back to the inherited start value, not simply to on: a process started with 0 has
// composition off again.
void resetDesktopComposition()
{
    compositionEnabled().store(compositionAtStart());
}

} // namespace sim
