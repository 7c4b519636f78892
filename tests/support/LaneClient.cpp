/*
 * Plays the client's end of a tile lane over TCP, and accepts lane connections for tests that need
 * the server's end. LaneClient sends its opening bytes once connected, and each request for tiles
 * parses everything received so far from the start.
 */
#include "support/LaneClient.h"

#include "support/DualStackListener.h"
#include "support/WaitUntil.h"

#include "links/LaneSet.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <QtEndian>

namespace Vonari {

namespace {

constexpr auto kHeaderBytes = qsizetype(LaneSet::kTileHeaderBytes);

} // namespace

std::vector<ReceivedTile> parseLaneTiles(const QByteArray& bytes)
{
    std::vector<ReceivedTile> tiles;
    qsizetype at = 0;
    while (bytes.size() - at >= kHeaderBytes) {
        const auto* header = reinterpret_cast<const uint8_t*>(bytes.constData() + at);
        const uint32_t length = qFromLittleEndian<uint32_t>(header + 16);
        // A tile whose payload is still partly on its way ends the parse, and a later call with
        // more bytes finds it. With a length of 100, 119 bytes give no tile and 120 give one.
        if (bytes.size() - at - kHeaderBytes < qsizetype(length))
            break;
        ReceivedTile tile;
        tile.tag = qFromLittleEndian<uint32_t>(header);
        tile.x = qFromLittleEndian<uint16_t>(header + 4);
        tile.y = qFromLittleEndian<uint16_t>(header + 6);
        tile.width = qFromLittleEndian<uint16_t>(header + 8);
        tile.height = qFromLittleEndian<uint16_t>(header + 10);
        tile.encoding = qFromLittleEndian<int32_t>(header + 12);
        tile.payload = bytes.mid(at + kHeaderBytes, length);
        tiles.push_back(std::move(tile));
        at += kHeaderBytes + length;
    }
    return tiles;
}

LaneClient::LaneClient(uint16_t port, const QByteArray& opening, bool reading)
    : peer(port, reading)
{
    if (peer.waitConnected())
        peer.send(opening);
}

bool LaneClient::waitForTiles(size_t count, int milliseconds) const
{
    return waitUntil([&] { return tiles().size() >= count; }, milliseconds);
}

LaneAcceptor::LaneAcceptor()
{
    listener_ = UniqueSocket(openDualStackListener(port_, 16));
}

SOCKET LaneAcceptor::take(int milliseconds)
{
    if (!listener_)
        return INVALID_SOCKET;
    WSAPOLLFD entry{listener_.get(), POLLRDNORM, 0};
    // Zero means the time ran out and a negative result an error, so accept, which could otherwise
    // block without limit, runs only once the listener has reported an event.
    if (WSAPoll(&entry, 1, milliseconds) != 1)
        return INVALID_SOCKET;
    return accept(listener_.get(), nullptr, nullptr);
}

} // namespace Vonari
