#pragma once

#include "base/FlightKind.h"
#include "base/FlightRecorder.h"

#include <cstdint>

namespace Vonari {

// Times one span into the flight recorder: wall-clock and thread CPU time from construction
// to finish(), or to the end of the scope. A zone begun while no reader is connected reads no
// clock and records nothing. To time the next span in the same storage, finish this one and
// construct the next in its place (for instance with std::optional::emplace).
class FlightZone
{
public:
    // Inline, so that a zone begun with no reader connected costs one load and no call.
    explicit FlightZone(FlightKind spanKind)
        : kind(spanKind), active(FlightRecorder::instance().hasReader())
    {
        if (active)
            begin();
    }
    ~FlightZone()
    {
        if (active)
            finish();
    }

    FlightZone(const FlightZone&) = delete;
    FlightZone& operator=(const FlightZone&) = delete;

    void setValue(uint32_t figure) { value = figure; }
    // Records the span now. The zone is then spent: its destructor records nothing more.
    void finish();

private:
    void begin();

    FlightKind kind;
    uint32_t value = 0;
    bool active;
    uint64_t startNs = 0;
    uint64_t startCpuNs = 0;
};

} // namespace Vonari
