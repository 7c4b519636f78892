#pragma once

#include "support/TcpPeer.h"

#include "links/LaneServer.h"
#include "links/UniqueSocket.h"

#include <QByteArray>
#include <QtEndian>

#include <winsock2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// One tile as a client reads it off a lane.
struct ReceivedTile
{
    uint32_t tag = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t encoding = 0;
    QByteArray payload;
};

// The whole tiles at the start of a lane's bytes: 20-byte little-endian headers (tag, x, y,
// width, height, encoding, payload length), each followed by its payload.
std::vector<ReceivedTile> parseLaneTiles(const QByteArray& bytes);

// A client's tile lane: a connection to 127.0.0.1:port that opens with the given bytes (the
// 9-byte hello, or anything a test wants to try) and then keeps what the server sends while
// reading is on. Every wait is bounded.
class LaneClient
{
public:
    static constexpr int kWaitMs = 10000;

    // The token and the lane number, little-endian.
    static QByteArray hello(uint64_t token, uint8_t lane)
    {
        QByteArray bytes(qsizetype(LaneHello::kBytes), '\0');
        qToLittleEndian(token, bytes.data());
        bytes[8] = char(lane);
        return bytes;
    }

    LaneClient(uint16_t port, const QByteArray& opening, bool reading = true);
    LaneClient(uint16_t port, uint64_t token, uint8_t lane, bool reading = true)
        : LaneClient(port, hello(token, lane), reading)
    {
    }

    std::vector<ReceivedTile> tiles() const { return parseLaneTiles(peer.received()); }
    // True once at least count whole tiles have arrived.
    bool waitForTiles(size_t count, int milliseconds = kWaitMs) const;

    TcpPeer peer;
};

// A dual-stack listener on a free port whose connections a test hands to a lane set itself.
class LaneAcceptor
{
public:
    LaneAcceptor();

    uint16_t port() const { return port_; }
    // The server's end of the next connection, the caller's to close; INVALID_SOCKET when
    // none came in time.
    SOCKET take(int milliseconds = LaneClient::kWaitMs);

private:
    UniqueSocket listener_;
    uint16_t port_ = 0;
};

} // namespace Vonari
