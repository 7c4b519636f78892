#pragma once

#include <functional>

namespace Vonari {

// The running server's named stop event and the client side of --stop.

// Creates the stop event and a thread that calls the callback once when another process sets
// it. False when the event or the thread cannot be had.
bool installStopWatcher(std::function<void()> callback);

// Sets a running server's stop event and waits at most the timeout for that server to end.
// 0 no server was running, 1 stopped, 2 still shutting down, 3 could not signal it.
int requestServerStop(int timeoutMs);

// The words for a result of requestServerStop.
const char* stopResultText(int result);

} // namespace Vonari
