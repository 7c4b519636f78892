#pragma once

#include <winsock2.h>

#include <cstdint>

namespace Vonari {

// Serves the flight recorder as a text stream on a loopback TCP port, to one viewer at a time,
// from a thread of its own that lives as long as the process. The recorder takes records only
// while a viewer is connected.
class FlightStreamer
{
public:
    // Names the recorder's kinds and, on the first call with a port other than 0, starts the
    // streamer, which listens on 127.0.0.1 at that port, or at one the system chooses when it
    // is taken; returns once it listens or has given up. Called once by the option-apply step,
    // before any reader exists.
    static void start(uint16_t port);
    // The port the streamer listens on; 0 before it listens, and for good when it cannot.
    static uint16_t port();

private:
    static constexpr int kBacklog = 2;
    static constexpr int kIdlePauseMs = 2;

    static void streamerMain();
    // Serves one connected viewer until it leaves or a send fails.
    static void streamTo(SOCKET viewer);
};

} // namespace Vonari
