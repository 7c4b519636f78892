#pragma once

// The simulated machine's one clock: simulated time runs `factor` times faster than real time,
// for every thread of the process.

#include <winnt.h>

#include <cstdint>
#include <optional>

namespace compat {

// Nanoseconds of simulated time; they start at the host's time since boot.
int64_t simulatedNow();
double clockFactor();
// From now on, and for the subprocesses started later; simulated time goes on from where it is.
void setClockFactor(double factor);
// Back to the factor of the environment the process started with.
void restoreClockFactor();

// A time-out in simulated milliseconds (INFINITE: none), told in real time for the kernel.
class Deadline
{
public:
    explicit Deadline(DWORD milliseconds);

    // Real nanoseconds left, 0 once the time-out has passed; nothing when there is none.
    std::optional<int64_t> realLeft() const;

private:
    std::optional<int64_t> end; // simulated
};

} // namespace compat
