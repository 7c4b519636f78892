#pragma once

#include <cstdint>

namespace Vonari {

// The units the server counts time in, as whole numbers of the smaller one.
inline constexpr int64_t kNsPerUs = 1'000;
inline constexpr int64_t kNsPerMs = 1'000'000;
inline constexpr int64_t kNsPerSecond = 1'000'000'000;
inline constexpr int64_t kUsPerSecond = 1'000'000;

// Whole milliseconds, rounded up, so that a wait given them does not end just short of its
// deadline.
constexpr int64_t msRoundedUp(int64_t ns)
{
    return (ns + kNsPerMs - 1) / kNsPerMs;
}

} // namespace Vonari
