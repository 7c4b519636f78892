#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"
#include "base/ThreadCheck.h"
#include "core/DamageAudit.h"
#include "core/JpegRectCache.h"
#include "encoders/Color.h"
#include "encoders/ColorEffectSettings.h"
#include "encoders/Encoder.h"
#include "links/LaneSet.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vonari {

class ClientDamage;
class IBuffer;
class UpdateDiagnostics;

// The pixels of one update: the work list cut from the rectangles asked for, the colour pass,
// the named tiles, the tile set, and the copies and rectangles written for them. Its lists keep
// their storage from update to update, so that a warm session allocates nothing per update.
// Session thread only.
class UpdateComposer
{
public:
    // The composer copies damage's held moves and leaves what it could not send in carried();
    // dropLink gives the session up when an update could not be written whole.
    // payloadLengths: each encoded rectangle carries its length, as the product's own client
    // protocol has it. effects: the colour pass's effects; ditherEightBit: its translation into
    // 8-bit true colour dithers.
    UpdateComposer(ClientDamage& damage, LaneSet& lanes, std::function<void()> dropLink,
                   bool payloadLengths, const ColorEffectSettings& effects, bool ditherEightBit);

    // Encoding 23: the client keeps JPEG tiles by id and redraws held ones itself.
    void setNamedTiles(bool held) { namedTiles = held; }
    bool holdsNamedTiles() const { return namedTiles; }
    // Encoding 1: the client copies within its own screen, so moves can go out as copies.
    void setClientCopies(bool copies) { copyRect = copies; }
    bool clientCopies() const { return copyRect; }

    // The work list: the encoder's pieces of list, cut to frame and to the client's
    // framebuffer, made disjoint and capped; false when nothing is left to send.
    bool composeWorkList(const std::vector<Rect>& list, Encoder& encoder, const Image& frame,
                         const Rect& framebuffer);
    // What the encoder reads: frame, or the colour pass of the work list's area into
    // clientFormat when a colour effect is on or the encoder does not convert itself.
    const Image& pixelSource(const Image& frame, const Encoder& encoder,
                             const PixelFormat& clientFormat);
    // Tells the encoder about the held moves; their summed area.
    int64_t noteCopies(Encoder& encoder);
    // Files each work rectangle's content at that JPEG quality.
    void lookUpNamedTiles(const Image& source, int32_t quality);
    // Encodes the work rectangles the client does not hold as one tile set; false when the
    // encoder failed and the update is dropped.
    bool encodeTiles(Encoder& encoder, const Image& source, bool named);

    int writeCopies(IBuffer& out);
    // The work rectangles on the main link, each counted in written; false when the session
    // had to be dropped.
    bool writeRectangles(IBuffer& out, Encoder& encoder, const Image& source, bool named,
                         bool tiled, int& written);
    // Puts one payload per encoded tile on the lanes, tagged with the update's serial; adds the
    // bytes that takes to bytes. False when the lanes would not take them.
    bool handOffLaneTiles(uint32_t tag, int64_t& bytes);
    // Records the named tiles sent since the last report, held and new.
    void reportNamedTiles();
    // With the diagnostics' damage audit on, checks the update just written from frame.
    void auditUpdate(UpdateDiagnostics& diagnostics, const Image& frame, uint32_t serial);
    const Image& auditPicture() const { return audit.picture; }
    // The colour pass's translator into the client's format: the session's, which its cursor
    // shapes are translated by too, so that both share its tables.
    Color& translator() { return colour; }

    const std::vector<Rect>& work() const { return scratch.work; }
    const std::vector<Rect>& carried() const { return scratch.carried; }
    const std::vector<Rect>& tiles() const { return scratch.tiles; }

private:
    // Lists of one update that keep their storage from update to update.
    struct UpdateScratch
    {
        std::vector<Rect> work;      // the rectangles this update sends
        std::vector<Rect> carried;   // left for the next update
        std::vector<Rect> originals; // makeDisjoint's copy of the work list
        std::vector<JpegRectLookup> lookups; // one per work rectangle with named tiles
        std::vector<Rect> tiles;
        std::vector<Encoder::TilePayload> payloads; // one per tile
        std::vector<LaneTile> laneTiles;
        Image matrixImage; // the source with the colour matrix applied
    };

    void clipToFrame(std::vector<Rect>& work, const Image& frame, const Rect& framebuffer);
    // area of source into out, which becomes source's size in clientFormat, with every colour
    // effect that is on.
    void convertPixels(const Image& source, Image& out, const Rect& area,
                       const PixelFormat& clientFormat);

    ClientDamage& damage;
    LaneSet& lanes;
    std::function<void()> dropLink;
    const bool withLengths;
    const ColorEffectSettings effects;
    UpdateScratch scratch;
    JpegRectCache jpegCache;
    bool namedTiles = false;
    bool copyRect = false;
    uint64_t cacheHits = 0; // named tiles sent since the last report
    uint64_t cacheMisses = 0;
    Image converted; // the colour pass's output
    Color colour;    // the colour pass's translator
    DamageAuditModel audit;
    ThreadCheck sessionThread;
};

} // namespace Vonari
