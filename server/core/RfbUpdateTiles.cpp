/*
 * Turns an update's work rectangles into bytes for the client. Named tiles are first looked up in
 * the JPEG cache, then encodeTiles encodes the rest as one batch, and the result is written inline
 * by writeRectangles or passed to the lanes by handOffLaneTiles. The steps share the scratch
 * lists: lookups runs parallel to work, while payloads runs parallel to tiles, which leaves out
 * cache hits. Each step therefore relies on the lists the previous one filled for the same update.
 */
#include "core/RfbProtocol.h"

#include "base/FlightZone.h"
#include "base/ServerOptions.h"
#include "core/RfbWire.h"
#include "encoders/EncoderSet.h"

#include <cstdio>

namespace Vonari {

// Adds one lookup per work rectangle, in order, so that lookups[i] belongs to work[i]. Work must
// not change after this.
void RfbProtocol::lookUpNamedTiles(const Image& source)
{
    const int32_t quality = encoderSet->jpegQualitySetting();
    scratch.lookups.clear();
    for (const Rect& rect : scratch.work)
        scratch.lookups.push_back(jpegCache.lookup(source, rect, quality));
}

bool RfbProtocol::encodeTiles(Encoder& encoder, const Image& source, bool named)
{
    FlightZone zone(FlightKind::Encode);
    std::vector<Rect>& tiles = scratch.tiles;
    tiles.clear();
    for (size_t i = 0; i < scratch.work.size(); ++i) {
        // Of four named rectangles with a hit on the second, tiles receives the first, third and
        // fourth.
        if (!named || !scratch.lookups[i].hit)
            tiles.push_back(scratch.work[i]);
    }
    // When every tile is a hit, payloads keeps its old content; writeRectangles skips each hit
    // before it would read one.
    if (tiles.empty())
        return true;
    // The sizes must agree because payloads are later picked by position alone.
    if (encoder.encodeTileSet(tiles, &source, scratch.payloads)
        && scratch.payloads.size() == tiles.size())
        return true;

    std::fprintf(stderr, "encoder produced nothing for %zu tiles - dropping this update\n",
                 tiles.size());
    // The encoder was told of this update's copies, which the client will not see until the
    // retry, and the retry tells them again. Its picture of the client's screen could no longer
    // be trusted, so it starts afresh; one it has forgotten is never wrong.
    encoder.resetModel();
    // The cache has filed the tiles as sent; the client would never learn their content.
    if (named)
        dropLink();
    return false;
}

bool RfbProtocol::writeRectangles(IBuffer& out, Encoder& encoder, const Image& source,
                                  bool named, bool tiled, int& written)
{
    FlightZone zone(FlightKind::Encode);
    const bool withLengths = options().productProtocol;
    const int32_t type = encoder.encodingType();
    // Advances only for rectangles that were encoded. With a hit on the second of four, rectangles
    // 1, 3 and 4 take payloads 0, 1 and 2.
    size_t nextPayload = 0;
    for (size_t i = 0; i < scratch.work.size(); ++i) {
        const Rect& rect = scratch.work[i];
        if (named) {
            const JpegRectLookup& lookup = scratch.lookups[i];
            writeRectHeader(out, rect,
                            lookup.hit ? RfbEncoding::HeldNamedTile : RfbEncoding::NewNamedTile);
            out.put(lookup.id);
            ++written;
            if (lookup.hit) {
                ++cacheHits;
                continue;
            }
            ++cacheMisses;
        }
        if (tiled) {
            const Encoder::TilePayload& payload = scratch.payloads[nextPayload++];
            if (!named) {
                writeRectHeader(out, rect, payload.encoding);
                ++written;
            }
            if (withLengths)
                out.put(uint32_t(payload.bytes.size()));
            out.writeRawData(reinterpret_cast<const char*>(payload.bytes.data()),
                             int(payload.bytes.size()));
            continue;
        }
        if (!named) {
            writeRectHeader(out, rect, type);
            ++written;
        }
        // The rectangle's header is already in the buffer, so a failure here cannot be taken back
        // and ends the session.
        if (!encoder.encode(rect, &source)) {
            std::fprintf(stderr,
                         "encoder wrote no payload for rect %d,%d %dx%d - dropping the session "
                         "rather than desyncing the stream\n",
                         int(rect.left), int(rect.top), int(rect.width()), int(rect.height()));
            dropLink();
            return false;
        }
    }
    return true;
}

// tiles and payloads must match index by index. Each entry points into its payload's bytes, so
// payloads must stay unchanged during the call. The sizes are added to bytes, even when the lanes
// then refuse the tiles.
bool RfbProtocol::handOffLaneTiles(const std::vector<Rect>& tiles,
                                   const std::vector<Encoder::TilePayload>& payloads,
                                   uint32_t tag, int64_t& bytes)
{
    std::vector<LaneTile>& laneTiles = scratch.laneTiles;
    laneTiles.clear();
    for (size_t i = 0; i < tiles.size(); ++i) {
        const Rect& tile = tiles[i];
        const Encoder::TilePayload& payload = payloads[i];
        laneTiles.push_back(LaneTile{tag, uint16_t(tile.left), uint16_t(tile.top),
                                     uint16_t(tile.width()), uint16_t(tile.height()),
                                     payload.encoding, uint32_t(payload.bytes.size()),
                                     payload.bytes.data()});
        bytes += int64_t(payload.bytes.size() + LaneSet::kTileHeaderBytes);
    }
    return lanes.sendTiles(laneTiles);
}

} // namespace Vonari
