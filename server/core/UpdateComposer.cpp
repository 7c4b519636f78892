/*
 * Turns damaged rectangles into the bytes of one update. composeWorkList settles the rectangles in
 * scratch.work, and the later steps read that list by index, so it must run first and the list
 * must stay as it is until the update is written. pixelSource picks or converts the pixels,
 * lookUpNamedTiles adds one lookup per work rectangle, and encodeTiles fills tiles and payloads in
 * matching order for writeRectangles and handOffLaneTiles. Moves take a separate path, from
 * ClientDamage through noteCopies and writeCopies.
 */
#include "core/UpdateComposer.h"

#include "base/FlightRecord.h"
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"
#include "base/FrameSizeLimit.h"
#include "base/Log.h"
#include "base/Region.h"
#include "core/ClientDamage.h"
#include "core/RfbWire.h"
#include "encoders/ColorEffects.h"

#include <utility>

namespace Vonari {

namespace {

constexpr size_t kMostRectsPerUpdate = 150;
// Room the work list gets per damaged rectangle before the encoder splits them.
constexpr size_t kWorkEntriesPerRect = 4;

// Only the pixels of each update's area are written, and only those are read.
void shapeLike(Image& image, const Image& model, const PixelFormat& format)
{
    if (image.width != model.width || image.height != model.height || !image.hasFormat(format))
        image.allocateForOverwrite(model.width, model.height, format);
}

} // namespace

UpdateComposer::UpdateComposer(ClientDamage& clientDamage, LaneSet& tileLanes,
                               std::function<void()> dropSession, bool payloadLengths,
                               const ColorEffectSettings& colourEffects, bool ditherEightBit)
    : damage(clientDamage),
      lanes(tileLanes),
      dropLink(std::move(dropSession)),
      withLengths(payloadLengths),
      effects(colourEffects),
      colour(ditherEightBit)
{
}

bool UpdateComposer::composeWorkList(const std::vector<Rect>& list, Encoder& encoder,
                                     const Image& frame, const Rect& framebuffer)
{
    sessionThread.check("UpdateComposer");
    std::vector<Rect>& work = scratch.work;
    work.clear();
    work.reserve(list.size() * kWorkEntriesPerRect);
    // An encoder that wants the full frame gets one rectangle whatever the damage was. The held
    // moves are dropped because that rectangle repaints their destinations anyway.
    if (encoder.wantsFullFrame()) {
        work.push_back(Rect{0, 0, frame.height, frame.width});
        damage.dropMoves();
    } else {
        for (const Rect& rect : list)
            encoder.splitRect(rect, work);
    }
    // Clipping comes before the cap, so that rectangles with nothing to show take up none of its
    // places.
    clipToFrame(work, frame, framebuffer);
    Region::makeDisjoint(work, scratch.originals);
    if (work.empty())
        return false;

    scratch.carried.clear();
    // With 170 disjoint rectangles, 150 stay in work and 20 go to carried.
    Region::keepLargest(work, kMostRectsPerUpdate, scratch.carried);
    if (!scratch.carried.empty())
        FlightRecorder::mark(FlightKind::Deferred, saturateU32(scratch.carried.size()));
    return true;
}

// Compacts work in place, as kept never passes the rectangle being read. A rectangle with no
// sendable part on the frame counts as dropped and leads to a full refresh, whereas one that lies
// only beyond the client's framebuffer is left out silently.
void UpdateComposer::clipToFrame(std::vector<Rect>& work, const Image& frame,
                                 const Rect& framebuffer)
{
    const Rect whole{0, 0, frame.height, frame.width};
    const auto sendable = [](int32_t side) { return side >= 1 && side <= kLongestFrameSide; };
    size_t kept = 0;
    size_t dropped = 0;
    for (const Rect& rect : work) {
        const Rect clipped = rect.intersected(whole);
        // On a frame 1920 pixels wide, a rectangle from 1900 to 2000 has been cut to 20 pixels and
        // passes, while one from 2000 to 2100 has no width left and is counted.
        if (!sendable(clipped.width()) || !sendable(clipped.height())) {
            ++dropped;
            continue;
        }
        // A frame larger than the client's framebuffer, not yet fitted to the size the client
        // was last given, has nothing beyond it that the client could show.
        const Rect shown = clipped.intersected(framebuffer);
        if (!shown.isEmpty())
            work[kept++] = shown;
    }
    work.resize(kept);
    if (dropped == 0)
        return;
    logOutput("clipped %zu rect(s) to the current framebuffer (%dx%d)", dropped,
              int(frame.width), int(frame.height));
    damage.requestFullRefresh();
}

const Image& UpdateComposer::pixelSource(const Image& frame, const Encoder& encoder,
                                         const PixelFormat& clientFormat)
{
    // Without effects the frame itself is returned, uncopied, if its format suits the client or
    // the encoder converts. An effect forces the colour pass even for an encoder that converts for
    // itself.
    if (!effects.anyOn() && (encoder.convertsPixels() || frame.hasFormat(clientFormat)))
        return frame;
    // One box around the work rectangles is converted, gaps included: two small rectangles in
    // opposite corners convert nearly the whole frame. Outside the box, converted may still hold
    // pixels of earlier updates.
    Rect area;
    for (const Rect& rect : scratch.work)
        area = area.united(rect);
    convertPixels(frame, converted, area, clientFormat);
    return converted;
}

// The order matters: the matrix works in source's format, then exactly one of gray mode,
// translation or plain copy fills the area of out, and night mode and quantizing alter that result
// in place.
void UpdateComposer::convertPixels(const Image& source, Image& out, const Rect& area,
                                   const PixelFormat& clientFormat)
{
    FlightZone zone(FlightKind::Convert);
    shapeLike(out, source, clientFormat);

    const Image* from = &source;
    if (effects.colorMatrixEnabled) {
        // The matrix changes pixels in place, so it gets a copy and source stays as it was.
        Image& matrixed = scratch.matrixImage;
        shapeLike(matrixed, source, source.format);
        matrixed.copyRect(&source, area.left, area.top, area);
        applyColorMatrix(area, matrixed, effects.colorMatrix);
        from = &matrixed;
    }

    if (effects.grayMode) {
        applyGrayMode(area, out, *from, effects.grayRed, effects.grayGreen, effects.grayBlue);
    } else if (!from->hasFormat(clientFormat)) {
        // Prepared again only when the pair differs from the one it holds, which the cursor's
        // shapes may have set.
        colour.prepare(clientFormat, from->format);
        colour.translate(area, out, *from);
    } else {
        out.copyRect(from, area.left, area.top, area);
    }

    if (effects.nightMode)
        applyNightMode(area, out, effects.nightPercent);
    if (effects.quantize)
        applyQuantize(area, out);
}

// The encoder has to hear of the same moves that writeCopies sends, or its model of the client's
// screen would drift. dx and dy lead from source to destination: a move that lands at left 100
// with dx 20 is read from 80.
int64_t UpdateComposer::noteCopies(Encoder& encoder)
{
    sessionThread.check("UpdateComposer");
    const MoveList& moves = damage.moves();
    int64_t area = 0;
    for (int32_t i = 0; i < moves.count; ++i) {
        const Move& move = moves.moves[size_t(i)];
        encoder.noteCopy(move.left - move.dx, move.top - move.dy, move.left, move.top,
                         move.right - move.left, move.bottom - move.top);
        area += move.destination().area();
    }
    return area;
}

// Entry i answers for work rectangle i, which encodeTiles and writeRectangles rely on, so the
// lookups have to be made anew after each composeWorkList.
void UpdateComposer::lookUpNamedTiles(const Image& source, int32_t quality)
{
    sessionThread.check("UpdateComposer");
    scratch.lookups.clear();
    for (const Rect& rect : scratch.work)
        scratch.lookups.push_back(jpegCache.lookup(source, rect, quality));
}

bool UpdateComposer::encodeTiles(Encoder& encoder, const Image& source, bool named)
{
    sessionThread.check("UpdateComposer");
    FlightZone zone(FlightKind::Encode);
    std::vector<Rect>& tiles = scratch.tiles;
    tiles.clear();
    for (size_t i = 0; i < scratch.work.size(); ++i) {
        if (!named || !scratch.lookups[i].hit)
            tiles.push_back(scratch.work[i]);
    }
    if (tiles.empty())
        return true;
    // A payload count other than the tile count is a failure too, since later steps pair the two
    // lists by position.
    if (encoder.encodeTileSet(tiles, &source, scratch.payloads)
        && scratch.payloads.size() == tiles.size())
        return true;

    logError("encoder produced nothing for %zu tiles - dropping this update", tiles.size());
    // The encoder was told of this update's copies, which the client will not see until the
    // retry, and the retry tells them again. Its picture of the client's screen could no longer
    // be trusted, so it starts afresh; one it has forgotten is never wrong.
    encoder.resetModel();
    // The cache has filed the tiles as sent; the client would never learn their content.
    if (named)
        dropLink();
    return false;
}

int UpdateComposer::writeCopies(IBuffer& out)
{
    sessionThread.check("UpdateComposer");
    const MoveList& moves = damage.moves();
    for (int32_t i = 0; i < moves.count; ++i) {
        const Move& move = moves.moves[size_t(i)];
        writeRectHeader(out, move.destination(), RfbEncoding::CopyRect);
        out.put(uint16_t(move.left - move.dx)).put(uint16_t(move.top - move.dy));
    }
    return moves.count;
}

bool UpdateComposer::writeRectangles(IBuffer& out, Encoder& encoder, const Image& source,
                                     bool named, bool tiled, int& written)
{
    sessionThread.check("UpdateComposer");
    FlightZone zone(FlightKind::Encode);
    const int32_t type = encoder.encodingType();
    // Only rectangles that encodeTiles passed on advance this index. With work A, B and C and B
    // held by the client, A takes payload 0 and C takes payload 1. That holds only if named has
    // the value encodeTiles was given.
    size_t nextPayload = 0;
    for (size_t i = 0; i < scratch.work.size(); ++i) {
        const Rect& rect = scratch.work[i];
        if (named) {
            const JpegRectLookup& lookup = scratch.lookups[i];
            writeRectHeader(out, rect,
                            lookup.hit ? RfbEncoding::HeldNamedTile : RfbEncoding::NewNamedTile);
            out.put(lookup.id);
            ++written;
            // A held tile ends after its id, with neither length nor payload.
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
        // The rectangle's header has been written by now, so a failure here cannot be handled by
        // skipping the rectangle.
        if (!encoder.encode(rect, &source)) {
            logError("encoder wrote no payload for rect %d,%d %dx%d - dropping the session "
                     "rather than desyncing the stream",
                     int(rect.left), int(rect.top), int(rect.width()), int(rect.height()));
            dropLink();
            return false;
        }
    }
    return true;
}

// Each LaneTile only points at its payload's bytes, so scratch.payloads must not change while the
// lanes read them. bytes grows before the send, and so even when the lanes refuse the tiles.
bool UpdateComposer::handOffLaneTiles(uint32_t tag, int64_t& bytes)
{
    sessionThread.check("UpdateComposer");
    std::vector<LaneTile>& laneTiles = scratch.laneTiles;
    laneTiles.clear();
    for (size_t i = 0; i < scratch.tiles.size(); ++i) {
        const Rect& tile = scratch.tiles[i];
        const Encoder::TilePayload& payload = scratch.payloads[i];
        laneTiles.push_back(LaneTile{tag, uint16_t(tile.left), uint16_t(tile.top),
                                     uint16_t(tile.width()), uint16_t(tile.height()),
                                     payload.encoding, uint32_t(payload.bytes.size()),
                                     payload.bytes.data()});
        bytes += int64_t(payload.bytes.size() + LaneSet::kTileHeaderBytes);
    }
    return lanes.sendTiles(laneTiles);
}

void UpdateComposer::auditUpdate(UpdateDiagnostics& diagnostics, const Image& frame,
                                 uint32_t serial)
{
    sessionThread.check("UpdateComposer");
    auditDamage(diagnostics, audit, frame, damage, serial, scratch.work, scratch.carried,
                damage.moves().count);
}

// Both counters restart at zero, so that each report covers the tiles written since the one
// before. A count of zero leaves no record.
void UpdateComposer::reportNamedTiles()
{
    if (cacheHits > 0)
        FlightRecorder::mark(FlightKind::TileNamed, saturateU32(cacheHits));
    if (cacheMisses > 0)
        FlightRecorder::mark(FlightKind::TileSent, saturateU32(cacheMisses));
    cacheHits = 0;
    cacheMisses = 0;
}

} // namespace Vonari
