#pragma once

#include "base/FlightRecorder.h"

#include <array>
#include <vector>

namespace Vonari {

// A stream reader stand-in: connected for the life of the scope, it collects the records
// written after it connected.
class FlightTestReader
{
public:
    FlightTestReader() { recorder.connectReader(); }
    ~FlightTestReader() { recorder.disconnectReader(); }

    FlightTestReader(const FlightTestReader&) = delete;
    FlightTestReader& operator=(const FlightTestReader&) = delete;

    // Everything readable now, oldest first.
    std::vector<FlightRecord> drain()
    {
        std::vector<FlightRecord> taken;
        std::array<FlightRecord, 512> batch;
        while (const size_t count = recorder.read(cursor, batch))
            taken.insert(taken.end(), batch.begin(), batch.begin() + count);
        return taken;
    }

    FlightRecorder& recorder = FlightRecorder::instance();
    FlightCursor cursor{recorder.newestSeq(), 0};
};

} // namespace Vonari
