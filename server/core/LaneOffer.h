#pragma once

#include "base/ThreadCheck.h"
#include "links/LaneSet.h"

#include <cstdint>

namespace Vonari {

class IBuffer;
class LaneServer;
class RfbMessageWriter;
class SessionHost;

// A session's extra tile lanes: the one offer of them to a client of the product's own
// protocol, the lanes that join under the offer's token at the host's lane listener, and the
// client's word that it opened them. Session thread only; lanes join on the listener's thread.
class LaneOffer
{
public:
    // The offer is written to out; there is none without a host, nor outside the product's own
    // client protocol. The lanes are timed on clock.
    LaneOffer(SessionHost* host, RfbMessageWriter& writer, IBuffer& out, bool productProtocol,
              Clock& clock);
    ~LaneOffer();

    LaneOffer(const LaneOffer&) = delete;
    LaneOffer& operator=(const LaneOffer&) = delete;

    // At most once per session, and only when the host's lane listener runs.
    void offer();
    // The client's LanesOpened: the lanes that arrived carry tiles from now on.
    void takeOpened(uint8_t opened);
    // The session ends: no lane joins any more, and those that did are closed.
    void close();

    LaneSet& lanes() { return laneSet; }
    // 0 until an offer is made, and again once closed.
    uint64_t token() const { return laneToken; }

private:
    SessionHost* host;
    const bool productProtocol;
    RfbMessageWriter& writer;
    IBuffer& out;
    LaneSet laneSet;
    uint64_t laneToken = 0;
    LaneServer* laneServer = nullptr; // where laneToken was registered
    ThreadCheck sessionThread;
};

} // namespace Vonari
