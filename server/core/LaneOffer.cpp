#include "core/LaneOffer.h"

#include "base/Log.h"
#include "base/Mutex.h"
#include "base/MutexLock.h"
#include "core/RfbMessageWriter.h"
#include "core/SessionHost.h"
#include "links/LaneServer.h"

#include <random>

namespace Vonari {

namespace {

constexpr uint8_t kLanesOffered = 4;

// A token tells this session's lanes from any other's at the lane listener, so it must not be
// guessable: each one is drawn afresh from the system's random source. A generator seeded once
// would let a client that sees its own token work the seed out and predict the others.
uint64_t nextLaneToken()
{
    static Mutex mutex;
    static std::random_device source GUARDED_BY(mutex);
    MutexLock lock(mutex);
    static_assert(sizeof(std::random_device::result_type) == 4);
    const uint64_t token = uint64_t(source()) << 32 | source();
    return token == 0 ? 1 : token; // 0 stands for no offer made
}

} // namespace

LaneOffer::LaneOffer(SessionHost* sessionHost, RfbMessageWriter& messageWriter, IBuffer& link,
                     bool ownProtocol, Clock& clock)
    : host(sessionHost),
      productProtocol(ownProtocol),
      writer(messageWriter),
      out(link),
      laneSet(clock)
{
}

LaneOffer::~LaneOffer()
{
    close();
}

void LaneOffer::offer()
{
    sessionThread.check("LaneOffer");
    if (laneToken != 0 || !productProtocol || !host)
        return;
    const uint16_t port = host->startLaneServer();
    if (port == 0)
        return;
    laneToken = nextLaneToken();
    laneServer = &host->laneServer();
    // On the lane server's thread; the set takes its own lock.
    laneServer->registerToken(laneToken, [this](SOCKET socket, uint8_t lane) {
        laneSet.addLane(socket, lane);
    });
    writer.writeLaneOffer(out, kLanesOffered, port, laneToken);
    logOutput("    offered %d tile lanes on port %d", int(kLanesOffered), int(port));
}

void LaneOffer::takeOpened(uint8_t opened)
{
    sessionThread.check("LaneOffer");
    const int arrived = laneSet.count();
    if (opened != arrived)
        logError("client opened %d lanes but %d arrived; using the ones that did",
                 int(opened), arrived);
    if (arrived == 0)
        return;
    laneSet.confirmInUse();
    // No later lane is taken; laneToken stays, so that no second offer is made.
    laneServer->cancelToken(laneToken);
    logOutput("    %d tile lanes carrying", arrived);
}

void LaneOffer::close()
{
    if (laneToken != 0) {
        laneServer->cancelToken(laneToken);
        laneToken = 0;
    }
    laneSet.closeAll();
}

} // namespace Vonari
