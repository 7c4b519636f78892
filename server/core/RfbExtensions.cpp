#include "core/RfbProtocol.h"

#include "base/ServerOptions.h"
#include "core/SessionHost.h"
#include "links/ILink.h"
#include "links/LaneServer.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace Vonari {

namespace {

constexpr uint8_t kLanesOffered = 4;

// A token tells this session's lanes from any other's at the lane listener, so it must not be
// guessable: each one is drawn afresh from the system's random source. A generator seeded once
// would let a client that sees its own token work the seed out and predict the others.
uint64_t nextLaneToken()
{
    static std::mutex mutex;
    static std::random_device source;
    std::lock_guard lock(mutex);
    static_assert(sizeof(std::random_device::result_type) == 4);
    const uint64_t token = uint64_t(source()) << 32 | source();
    return token == 0 ? 1 : token; // 0 stands for no offer made
}

} // namespace

void RfbProtocol::offerLanes()
{
    if (laneToken != 0 || !options().productProtocol || !server)
        return;
    const uint16_t port = server->startLaneServer();
    if (port == 0)
        return;
    laneToken = nextLaneToken();
    laneServer = &server->laneServer();
    // On the lane server's thread; the set takes its own lock.
    laneServer->registerToken(laneToken,
                              [this](SOCKET socket, uint8_t lane) { lanes.addLane(socket, lane); });
    writer.writeLaneOffer(link->buffer(), kLanesOffered, port, laneToken);
    std::printf("    offered %d tile lanes on port %d\n", int(kLanesOffered), int(port));
}

} // namespace Vonari
