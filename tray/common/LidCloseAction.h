#pragma once

// A power plan's lid-close action, through powrprof.dll's calls, which are bound at run time:
// each is looked up once, the first time any is needed, and one missing then stays missing.
// GUI thread only.

#include <QString>

#include <windows.h>
#include <guiddef.h>

#include <optional>

namespace Vonari {

// The action on mains (AC) and on battery (DC): 0 do nothing, 1 sleep, 2 hibernate,
// 3 shut down.
struct LidActions
{
    DWORD ac;
    DWORD dc;

    bool operator==(const LidActions&) const = default;
};

inline constexpr LidActions kLidDoesNothing = {0, 0};

// "nothing", "sleep", "hibernate", "shut down", or that this build does not know the value.
QString lidActionName(DWORD action);

// Nothing when the call is missing, fails or hands back no plan.
std::optional<GUID> getActivePowerScheme();
// Nothing when either call is missing or either read fails (a PC without a lid has no value).
std::optional<LidActions> readLidCloseAction(const GUID& scheme);
// Writes both, battery even when mains failed; true only when both took. Writes nothing when
// either call is missing.
bool writeLidCloseAction(const GUID& scheme, LidActions actions);
// Activates the plan again, so written values take effect, when it is still the active one.
void reapplyPowerScheme(const GUID& scheme);
// True when the plan's action reads "nothing" on mains and on battery, writing it so first
// when it does not.
bool holdLidAtNothing(const GUID& scheme);

} // namespace Vonari
