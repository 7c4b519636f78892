#pragma once

#include <chrono>

namespace Vonari {

class Clock;

// How long the bench waits for each thing the tablet owes it.
struct UsbBenchLimits
{
    std::chrono::milliseconds forPipe{20000};
    std::chrono::milliseconds forHello{60000};
    std::chrono::milliseconds perPing{2000};
    // Without a single throughput Pong for this long, the client counts as gone.
    std::chrono::milliseconds stall{5000};
};

// Measures the cable alone: the round-trip latency of small Pings and the bulk throughput of
// large ones, echoed by the tablet's client, over the VNR2 framing on the accessory pipe. Prints
// its progress and figures on standard output. Seconds of throughput below 1 count as 1; the
// frame size is clamped to 4..4096 KiB. Returns the process's exit code: 0 the bench ran, 1 no
// USB host or accessory pipe, or the pipe would not start, 2 no client session. Every wait and
// figure is timed on the clock; the host's arrival poller runs on pollClock.
int usbBench(Clock& clock, Clock& pollClock, int seconds, int kib,
             const UsbBenchLimits& limits = {});

} // namespace Vonari
