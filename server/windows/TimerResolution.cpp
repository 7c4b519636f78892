#include "windows/TimerResolution.h"

#include "base/Mutex.h"
#include "base/MutexLock.h"
#include "base/SystemModule.h"
#include "base/WideString.h"

#include <windows.h>
#include <timeapi.h>

namespace Vonari {

namespace {

constexpr UINT kPeriodMs = 1;

using TimePeriodFunction = decltype(&timeBeginPeriod);

struct MultimediaTimer
{
    TimePeriodFunction begin;
    TimePeriodFunction end;

    bool available() const { return begin != nullptr && end != nullptr; }
};

// Looked up once: a function missing then stays missing.
const MultimediaTimer& multimediaTimer()
{
    static const MultimediaTimer timer = [] {
        const HMODULE winmm = systemModule(W("winmm.dll"));
        return MultimediaTimer{moduleFunction<TimePeriodFunction>(winmm, "timeBeginPeriod"),
                               moduleFunction<TimePeriodFunction>(winmm, "timeEndPeriod")};
    }();
    return timer;
}

// The process-wide switch lives under the count's mutex: flipping it and changing the count
// must be one step, or an off racing an on finds the count still at 0, drops nothing, and the
// on's count then stays held for good.
struct ResolutionCount
{
    Mutex mutex;
    int holds GUARDED_BY(mutex) = 0;
    bool switchedOn GUARDED_BY(mutex) = false;

    void change(bool take, const MultimediaTimer& timer) REQUIRES(mutex)
    {
        if (take) {
            if (holds++ == 0)
                timer.begin(kPeriodMs);
        } else if (holds > 0 && --holds == 0) {
            timer.end(kPeriodMs);
        }
    }
};

ResolutionCount& resolutionCount()
{
    static ResolutionCount count;
    return count;
}

} // namespace

void requestTimerResolution(bool take)
{
    const MultimediaTimer& timer = multimediaTimer();
    if (!timer.available())
        return;
    ResolutionCount& count = resolutionCount();
    MutexLock lock(count.mutex);
    count.change(take, timer);
}

void holdTimerResolution(bool on)
{
    const MultimediaTimer& timer = multimediaTimer();
    if (!timer.available())
        return;
    ResolutionCount& count = resolutionCount();
    MutexLock lock(count.mutex);
    if (count.switchedOn == on)
        return;
    count.switchedOn = on;
    count.change(on, timer);
}

int timerResolutionHolds()
{
    ResolutionCount& count = resolutionCount();
    MutexLock lock(count.mutex);
    return count.holds;
}

} // namespace Vonari
