// winmm's timer resolution: the periods the process has begun and not yet ended.

#include "Exports.h"
#include "Failures.h"

#include <sim/MultimediaTimer.h>
#include <timeapi.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr UINT kMinPeriodMs = 1;
constexpr UINT kMaxPeriodMs = 1'000'000;

// Guards the one timer state, call counts and held periods alike.
std::mutex timerLock;

sim::MultimediaTimer& timer()
{
    static sim::MultimediaTimer state{};
    return state;
}

// Registered during static initialization. With SystemFolder as its home, GetModuleHandleW does
// not find the module until a load has taken a reference.
const compat::ModuleExports winmm(u"winmm.dll", sim::ModulePlace::SystemFolder,
                                  {
                                      {"timeBeginPeriod", compat::exported(&timeBeginPeriod)},
                                      {"timeEndPeriod", compat::exported(&timeEndPeriod)},
                                  });

} // namespace

MMRESULT WINAPI timeBeginPeriod(UINT uPeriod)
{
    std::lock_guard guard(timerLock);
    // Counted before any check, so failed calls count too.
    ++timer().beginCalls;
    if (const std::optional<DWORD> error = compat::injectedFailure("timeBeginPeriod"))
        return MMRESULT(*error);
    if (uPeriod < kMinPeriodMs || uPeriod > kMaxPeriodMs)
        return TIMERR_NOCANDO;
    // The same period may be held several times; each begin needs its own end.
    timer().periodsHeld.push_back(uPeriod);
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT uPeriod)
{
    std::lock_guard guard(timerLock);
    ++timer().endCalls;
    if (const std::optional<DWORD> error = compat::injectedFailure("timeEndPeriod"))
        return MMRESULT(*error);
    std::vector<UINT>& held = timer().periodsHeld;
    // Removes one match only: with 1, 1 and 5 held, ending 1 leaves 1 and 5. A period that is not
    // held, out of range or not, is refused.
    const auto begun = std::ranges::find(held, uPeriod);
    if (begun == held.end())
        return TIMERR_NOCANDO;
    held.erase(begun);
    return TIMERR_NOERROR;
}

namespace sim {

// Returns a copy, which later calls do not change.
MultimediaTimer multimediaTimer()
{
    std::lock_guard guard(timerLock);
    return timer();
}

void resetMultimediaTimer()
{
    std::lock_guard guard(timerLock);
    timer() = MultimediaTimer{};
}

} // namespace sim
