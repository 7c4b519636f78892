/*
 * Reads and changes what closing the lid does in a given power scheme, on mains and on battery,
 * through powrprof.dll functions looked up at run time. A function that could not be found makes
 * the operation needing it fail or do nothing instead of crashing. holdLidAtNothing joins the
 * steps: read, write if needed, reapply the scheme, then read again to confirm.
 */
#include "common/LidCloseAction.h"

#include "base/SystemModule.h"
#include "base/WideString.h"

#include <initguid.h>
#include <powrprof.h>

#include <array>

namespace Vonari {
namespace {

// The position is the action's value, so the order must not change: 0 is nothing and 3 is shut
// down.
constexpr std::array<const char*, 4> kActionNames = {"nothing", "sleep", "hibernate",
                                                     "shut down"};

// Any pointer here can be null, so each user tests the ones it needs before calling.
struct PowerCalls
{
    decltype(&PowerGetActiveScheme) getActiveScheme;
    decltype(&PowerReadACValueIndex) readAc;
    decltype(&PowerReadDCValueIndex) readDc;
    decltype(&PowerWriteACValueIndex) writeAc;
    decltype(&PowerWriteDCValueIndex) writeDc;
    decltype(&PowerSetActiveScheme) setActiveScheme;
};

// The lookup runs once, on the first call, and its result is kept for the life of the process,
// nulls included. The static's initialisation is thread-safe by the language.
const PowerCalls& powerCalls()
{
    static const PowerCalls calls = [] {
        const HMODULE powrprof = systemModule(W("powrprof.dll"));
        return PowerCalls{
            moduleFunction<decltype(&PowerGetActiveScheme)>(powrprof, "PowerGetActiveScheme"),
            moduleFunction<decltype(&PowerReadACValueIndex)>(powrprof, "PowerReadACValueIndex"),
            moduleFunction<decltype(&PowerReadDCValueIndex)>(powrprof, "PowerReadDCValueIndex"),
            moduleFunction<decltype(&PowerWriteACValueIndex)>(powrprof, "PowerWriteACValueIndex"),
            moduleFunction<decltype(&PowerWriteDCValueIndex)>(powrprof, "PowerWriteDCValueIndex"),
            moduleFunction<decltype(&PowerSetActiveScheme)>(powrprof, "PowerSetActiveScheme"),
        };
    }();
    return calls;
}

} // namespace

QString lidActionName(DWORD action)
{
    // Values from 4 up have no name and would index past the array.
    if (action < kActionNames.size())
        return QString::fromLatin1(kActionNames[action]);
    return QStringLiteral("something this build does not recognise");
}

std::optional<GUID> getActivePowerScheme()
{
    const auto getActiveScheme = powerCalls().getActiveScheme;
    if (getActiveScheme == nullptr)
        return std::nullopt;
    GUID* active = nullptr;
    const DWORD result = getActiveScheme(nullptr, &active);
    // The pointer is tested before the result, so that a buffer that was handed out is freed
    // whatever the result says. The GUID is copied out first because the memory is gone after
    // LocalFree.
    if (active == nullptr)
        return std::nullopt;
    const GUID scheme = *active;
    LocalFree(active);
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    return scheme;
}

std::optional<LidActions> readLidCloseAction(const GUID& scheme)
{
    const PowerCalls& calls = powerCalls();
    if (calls.readAc == nullptr || calls.readDc == nullptr)
        return std::nullopt;
    LidActions actions{};
    // Both values or neither: one failed read gives no answer, so a caller never sees a
    // half-filled pair.
    if (calls.readAc(nullptr, &scheme, &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION,
                     &actions.ac) != ERROR_SUCCESS ||
        calls.readDc(nullptr, &scheme, &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION,
                     &actions.dc) != ERROR_SUCCESS)
        return std::nullopt;
    return actions;
}

bool writeLidCloseAction(const GUID& scheme, LidActions actions)
{
    const PowerCalls& calls = powerCalls();
    if (calls.writeAc == nullptr || calls.writeDc == nullptr)
        return false;
    // Each write has its own statement so that the battery value is tried even when the mains one
    // failed. After false, one of the two may therefore have changed.
    const bool acWritten = calls.writeAc(nullptr, &scheme, &GUID_SYSTEM_BUTTON_SUBGROUP,
                                         &GUID_LIDCLOSE_ACTION, actions.ac) == ERROR_SUCCESS;
    const bool dcWritten = calls.writeDc(nullptr, &scheme, &GUID_SYSTEM_BUTTON_SUBGROUP,
                                         &GUID_LIDCLOSE_ACTION, actions.dc) == ERROR_SUCCESS;
    return acWritten && dcWritten;
}

void reapplyPowerScheme(const GUID& scheme)
{
    const auto setActiveScheme = powerCalls().setActiveScheme;
    // Setting a scheme that is not the active one would switch the user's power plan, so only the
    // active one is set again. An unknown active scheme compares unequal and also ends here.
    if (setActiveScheme == nullptr || getActivePowerScheme() != scheme)
        return;
    setActiveScheme(nullptr, &scheme);
}

bool holdLidAtNothing(const GUID& scheme)
{
    // When both values are already right, nothing is written or reapplied. A failed read compares
    // unequal, so the write is still tried.
    if (readLidCloseAction(scheme) == kLidDoesNothing)
        return true;
    if (!writeLidCloseAction(scheme, kLidDoesNothing))
        return false;
    reapplyPowerScheme(scheme);
    // Success rests on the values read back, not on the write's own result alone.
    return readLidCloseAction(scheme) == kLidDoesNothing;
}

} // namespace Vonari
