#pragma once

#include "base/Clock.h"
#include "base/ThreadCheck.h"
#include "core/SendBudget.h"
#include "links/LinkStats.h"

#include <cstdint>

namespace Vonari {

class ILink;
class LaneSet;
class SessionWake;

// Whether a session's link can take its next update: the send budget, paced by the figures of
// the link (with its lanes' added, when it has any), and a short wait for the link to drain
// when more than the budget is outstanding. Also counts the time the session waited, on the
// link and for frames, since its last update. Session thread only.
class FlowControl
{
public:
    // The waits for a link whose excess is already in the network run on wake and clock, which
    // also times the send budget's round trips and the waits counted.
    FlowControl(SessionWake& wake, Clock& clock, const SendBudget& start = SendBudget());

    // True when an update may be sent now; false after a short wait for the link to drain.
    bool admit(ILink& link, LaneSet& lanes);
    // An update of that size went out: the budget learns its size, the waits count afresh.
    void updateSent(int64_t updateBytes);
    void addIdleWait(int64_t microseconds)
    {
        sessionThread.check("FlowControl");
        idleWaitUs += microseconds;
    }

    const SendBudget& budget() const { return sendBudget; }
    // Since the last update: held by admit, and idle for lack of anything to send.
    int64_t flowWait() const { return flowWaitUs; }
    int64_t idleWait() const { return idleWaitUs; }

private:
    static void recordLinkFigures(const LinkStats& stats);
    int64_t nowMicros() const { return clock.nowNs() / 1000; }

    SessionWake& wake;
    Clock& clock;
    SendBudget sendBudget;
    ThreadCheck sessionThread;
    int64_t flowWaitUs = 0;
    int64_t idleWaitUs = 0;
};

} // namespace Vonari
