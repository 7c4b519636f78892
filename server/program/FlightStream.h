#pragma once

#include "base/FlightRecord.h"
#include "base/FlightRecorder.h"

#include <winsock2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Vonari {

// One viewer's text stream of the flight recorder: a header naming the kinds and threads, then
// in turns the records written since, newly named kinds and threads, and a "clock" line for
// each 't' the viewer sends. Lines are ASCII and end in "\n". The socket belongs to the caller.
class FlightStream
{
public:
    enum class Turn
    {
        Ended, // the viewer has gone, or a send failed
        Idle,  // no record was waiting
        Busy,  // records were sent; more may be waiting
    };

    explicit FlightStream(SOCKET viewer);

    FlightStream(const FlightStream&) = delete;
    FlightStream& operator=(const FlightStream&) = delete;

    // Sends the header; only records written after it are streamed. False when the viewer has
    // gone.
    bool begin();
    // Answers the viewer's requests and sends up to 512 records and what has been named since
    // the previous turn.
    Turn turn();

private:
    static constexpr uint32_t kBufferSize = 16'384;
    // Every line is far shorter than 512 bytes, so one always fits below this fill.
    static constexpr uint32_t kLineRoom = kBufferSize - 512;
    static constexpr size_t kRecordsPerTurn = 512;

    bool addLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool addName(const char* what, uint16_t index, std::string_view name);
    bool addClock();
    bool announceNames();
    bool flush();

    SOCKET socket;
    const FlightRecorder& recorder = FlightRecorder::instance();
    FlightCursor cursor;
    uint16_t kindsAnnounced = 0;
    uint16_t threadsAnnounced = 0;
    uint32_t fill = 0;
    uint64_t droppedLines = 0;
    std::array<char, kBufferSize> text;
    // Records are copied out of the ring before they are formatted.
    std::array<FlightRecord, kRecordsPerTurn> records;
};

} // namespace Vonari
