// The one clock under Sleep, GetTickCount64, the performance counter and every wait's time-out.

#include "SimClock.h"

#include "InheritedSetting.h"

#include <profileapi.h>
#include <sim/Machine.h>
#include <synchapi.h>
#include <sysinfoapi.h>
#include <winbase.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include <sched.h>
#include <unistd.h>

namespace compat {
namespace {

constexpr int64_t kBillion = 1'000'000'000;
constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;
// Current Windows counts its performance counter in ticks of 100 ns.
constexpr int64_t kCounterFrequency = 10'000'000;
constexpr int64_t kNanosecondsPerCount = kBillion / kCounterFrequency;

// Monotonic, so that setting the host's date moves neither ticks nor time-outs.
int64_t realNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * kBillion + now.tv_nsec;
}

// The whole text must be a finite number above 0. An unset variable, "2x", "0", "-1" and "inf" all
// give 1, which keeps the division in realLeft valid.
double factorOf(const std::optional<std::string>& text)
{
    if (!text)
        return 1;
    char* end = nullptr;
    const double factor = std::strtod(text->c_str(), &end);
    return end != text->c_str() && *end == '\0' && std::isfinite(factor) && factor > 0 ? factor
                                                                                        : 1;
}

// Simulated time is anchor.simulated + (real - anchor.real) * factor; a new factor takes a new
// anchor at the present, so time never jumps.
class Clock
{
public:
    // Members are initialised in the order of their declaration: setting must stay ahead of
    // factor, and anchorReal ahead of anchorSimulated, as each later one reads the earlier.
    Clock()
        : setting(sim::kClockFactorVariable)
        , factor(factorOf(setting.initial()))
        , anchorReal(realNow())
        , anchorSimulated(anchorReal)
    {
    }

    int64_t now()
    {
        std::lock_guard guard(lock);
        return simulatedAt(realNow());
    }

    double currentFactor()
    {
        std::lock_guard guard(lock);
        return factor;
    }

    void setFactor(double newFactor)
    {
        std::lock_guard guard(lock);
        const int64_t real = realNow();
        // Must run before the anchor and the factor change, as it reads both. With factor 2 and
        // anchors at 0, real 10 s is simulated 20 s; going to factor 1 anchors 10 at 20, so real
        // 15 s reads 25 s. With the old anchors it would read 15 s, a step back.
        anchorSimulated = simulatedAt(real);
        anchorReal = real;
        factor = newFactor;
    }

    const InheritedSetting setting;

private:
    // The caller holds the lock. Only the time since the anchor passes through a double, which
    // keeps the rounding small however long the host has been up.
    int64_t simulatedAt(int64_t real) const
    {
        return anchorSimulated + int64_t(std::llround(double(real - anchorReal) * factor));
    }

    std::mutex lock;
    double factor;
    int64_t anchorReal;
    int64_t anchorSimulated;
};

Clock& clock()
{
    // Built on first use, which is when the first anchor is taken.
    static Clock instance;
    return instance;
}

} // namespace

int64_t simulatedNow()
{
    return clock().now();
}

double clockFactor()
{
    return clock().currentFactor();
}

void setClockFactor(double factor)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, factor);
    // to_chars writes no terminator, so the string ends at written.ptr. Its shortest form reads
    // back as the same double and fits the 32 characters.
    clock().setting.set(std::string(text, written.ptr));
    clock().setFactor(factor);
}

void restoreClockFactor()
{
    Clock& c = clock();
    c.setting.restore();
    c.setFactor(factorOf(c.setting.initial()));
}

// INFINITE leaves end empty. Other values are widened before the multiplication, which would
// overflow 32 bits after about 4 seconds.
Deadline::Deadline(DWORD milliseconds)
{
    if (milliseconds != INFINITE)
        end = simulatedNow() + int64_t(milliseconds) * kNanosecondsPerMillisecond;
}

std::optional<int64_t> Deadline::realLeft() const
{
    if (!end)
        return std::nullopt;
    // Worked out afresh from the present time and factor, so a change of factor counts at the next
    // call. With factor 2, 3 simulated nanoseconds left are 1.5 real ones, told as 2.
    const int64_t left = *end - simulatedNow();
    if (left <= 0)
        return 0;
    // Rounded up, so that a wait never wakes before its time-out and finds it not yet passed.
    return std::max<int64_t>(1, int64_t(std::ceil(double(left) / clockFactor())));
}

} // namespace compat

void WINAPI Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    const compat::Deadline deadline(milliseconds);
    // A signal can end nanosleep early and the factor can change during it, so the time left is
    // measured again each round. An empty value also differs from 0, so INFINITE enters the loop
    // and stays there, pausing from signal to signal.
    for (std::optional<int64_t> left = deadline.realLeft(); left != 0; left = deadline.realLeft()) {
        if (!left) {
            pause();
            continue;
        }
        const timespec pauseFor{time_t(*left / compat::kBillion), long(*left % compat::kBillion)};
        nanosleep(&pauseFor, nullptr);
    }
}

ULONGLONG WINAPI GetTickCount64()
{
    return ULONGLONG(compat::simulatedNow() / compat::kNanosecondsPerMillisecond);
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* performanceCount)
{
    performanceCount->QuadPart = compat::simulatedNow() / compat::kNanosecondsPerCount;
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = compat::kCounterFrequency;
    return TRUE;
}
