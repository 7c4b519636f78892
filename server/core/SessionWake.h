#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"

#include <condition_variable>
#include <cstdint>

namespace Vonari {

// The one thing a session thread sleeps on. Whoever has news for the session (its link with
// client bytes or the connection's end, the pump with a frame, a posted task, a stop request)
// calls notify from any thread, and the wait under way, or else the next one, ends at once.
// The news itself is not kept: after a wait the session looks at what changed.
class SessionWake
{
public:
    // Any thread.
    void notify() EXCLUDES(mutex);
    // The session thread. Waits on clock until notify has been called since the last wait that
    // saw a call, or timeoutUs has passed; true when it was notified. A timeout of 0 or less
    // does not wait.
    bool wait(Clock& clock, int64_t timeoutUs) EXCLUDES(mutex);

private:
    Mutex mutex;
    std::condition_variable changed;
    bool notified GUARDED_BY(mutex) = false;
};

} // namespace Vonari
