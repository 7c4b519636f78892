#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace Vonari {

// One entry of the flight recorder's ring, as a viewer receives it.
struct FlightRecord
{
    uint64_t startNs = 0; // span start or mark instant, UTC nanoseconds since 1970
    uint32_t wallNs = 0;  // 0 for a mark
    uint32_t cpuNs = 0;   // the writing thread's kernel plus user time; 0 for a mark
    uint16_t kind = 0;    // a FlightKind
    uint16_t thread = 0;  // the writer's thread slot
    uint32_t value = 0;   // meaning depends on the kind
    uint64_t seq = 0;     // 1 for the first record ever; 0 in an entry never written
};
static_assert(sizeof(FlightRecord) == 32);

// Fits a figure into a 32-bit record field: negative figures become 0, larger ones the
// maximum. A duration taken as the unsigned difference of two clock readings thus saturates
// both when it is too long and when the clock went back between the readings.
template <std::integral T>
constexpr uint32_t saturateU32(T figure)
{
    constexpr uint32_t maximum = std::numeric_limits<uint32_t>::max();
    if (std::cmp_less(figure, 0))
        return 0;
    if (std::cmp_greater(figure, maximum))
        return maximum;
    return static_cast<uint32_t>(figure);
}

} // namespace Vonari
