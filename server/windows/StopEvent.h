#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace Vonari {

class Clock;

// The running server's named stop event, "Local\VonariServerStop": while it exists a server
// runs in this session, and setting it asks that server to stop.

// Creates the stop event and a watcher thread that calls the callback once when the event is
// set. One watcher per process: a later call drops its callback and answers true. False when
// an event cannot be created. The thread is never joined and the event never closed: both end
// with the process, which the server leaves through _exit.
bool installStopWatcher(std::function<void()> callback);

// Sets the running server's stop event without waiting; false when there is none or it cannot
// be set.
bool signalServerStop();

// Results of requestServerStop.
inline constexpr int kStopNoServer = 0;
inline constexpr int kStopStopped = 1;
inline constexpr int kStopStillShuttingDown = 2;
inline constexpr int kStopCouldNotSignal = 3;

// Sets the running server's stop event and waits, up to the timeout on clock, for the server to
// let go of it, that is for its process to end.
int requestServerStop(std::chrono::milliseconds timeout, Clock& clock);

// The words --stop prints for a result.
const char* stopResultText(int result);

} // namespace Vonari
