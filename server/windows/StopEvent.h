#pragma once

#include <functional>

namespace Vonari {

// The running server's named stop event.

// Creates the stop event and a thread that calls the callback once when another process sets
// it. False when the event or the thread cannot be had.
bool installStopWatcher(std::function<void()> callback);

} // namespace Vonari
