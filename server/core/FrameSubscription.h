#pragma once

#include <atomic>
#include <cstdint>

namespace Vonari {

class SessionWake;

// One session's registration at the frame pump, embedded in its protocol object; the pump
// keeps only a pointer. lastSerial and active change under the pump's frame mutex or on the
// session's own thread; the session changes its interval at any time.
struct FrameSubscription
{
    uint64_t lastSerial = 0;                // newest frame the session has taken
    std::atomic<uint64_t> intervalUs{0};    // wanted frame interval; the capture thread reads it
    bool active = false;
    // Told of each frame published and of each stop of the capture thread; set before the
    // subscription starts and kept until it ends.
    SessionWake* wake = nullptr;
};

} // namespace Vonari
