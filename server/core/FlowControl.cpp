#include "core/FlowControl.h"

#include "base/FlightRecord.h"
#include "base/FlightRecorder.h"
#include "core/SessionWake.h"
#include "links/ILink.h"
#include "links/LaneSet.h"

namespace Vonari {

namespace {

// A link figure as the recorder keeps it: the field, scaled down by the divisor.
struct RecordedFigure
{
    FlightKind kind;
    int64_t LinkStats::*field;
    int64_t divisor;
};

constexpr RecordedFigure kRecordedFigures[] = {
    {FlightKind::Queue, &LinkStats::queuedBytes, 1},
    {FlightKind::Rtt, &LinkStats::rttMicros, 1},
    {FlightKind::LinkRate, &LinkStats::sendRate, 1024}, // KiB per second
    {FlightKind::Flight, &LinkStats::congestionWindow, 1},
    {FlightKind::Outstanding, &LinkStats::outstandingBytes, 1},
    {FlightKind::Unwritable, &LinkStats::blockedMicros, 1},
};

constexpr int64_t kInNetworkWaitUs = 4000;
constexpr int64_t kQueueWaitUs = 5000;

} // namespace

FlowControl::FlowControl(SessionWake& sessionWake, Clock& waitClock, const SendBudget& start)
    : wake(sessionWake), clock(waitClock), sendBudget(start)
{
}

bool FlowControl::admit(ILink& link, LaneSet& lanes)
{
    sessionThread.check("FlowControl");
    LinkStats stats;
    link.stats(stats);
    const bool withLanes = lanes.count() > 0;
    if (withLanes) {
        LinkStats laneStats;
        lanes.stats(laneStats);
        LaneSet::addFigures(stats, laneStats);
    }
    recordLinkFigures(stats);
    sendBudget.update(stats.outstandingBytes, stats.rttMicros, nowMicros());
    if (stats.outstandingBytes <= sendBudget.budget())
        return true;

    const int64_t start = nowMicros();
    // When the excess is already in the network rather than in the local queues, no local
    // event says when it has gone; the session's other news still ends the wait. Otherwise the
    // queues' progress below the budget is news of its own, where the transport can tell it.
    const auto notice = [&session = wake] { session.notify(); };
    if (stats.queuedBytes <= sendBudget.budget()) {
        wake.wait(clock, kInNetworkWaitUs);
    } else if (lanes.inUse() && withLanes) {
        if (lanes.noticeWhenDrained(sendBudget.budget(), notice))
            wake.wait(clock, kQueueWaitUs);
        else
            lanes.waitForDrain(sendBudget.budget(), kQueueWaitUs / 1000);
    } else if (link.noticeWhenQueuedBelow(sendBudget.budget(), notice)) {
        wake.wait(clock, kQueueWaitUs);
    } else {
        link.waitUntilQueuedBelow(sendBudget.budget(), kQueueWaitUs / 1000);
    }
    flowWaitUs += nowMicros() - start;
    return false;
}

void FlowControl::updateSent(int64_t updateBytes)
{
    sessionThread.check("FlowControl");
    sendBudget.feed(updateBytes);
    flowWaitUs = 0;
    idleWaitUs = 0;
}

void FlowControl::recordLinkFigures(const LinkStats& stats)
{
    for (const RecordedFigure& figure : kRecordedFigures)
        FlightRecorder::mark(figure.kind, saturateU32(stats.*figure.field / figure.divisor));
}

} // namespace Vonari
