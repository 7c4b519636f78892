#pragma once

#include <chrono>
#include <cstdint>

namespace Vonari {

// The process's steady clock as a plain number, for the waits a session times and the round
// trips its send budget compares. Only differences mean anything.
inline int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline int64_t steadyMicros()
{
    return steadyNanos() / 1000;
}

} // namespace Vonari
