#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"
#include "base/Region.h"
#include "encoders/Color.h"

#include <cstdint>
#include <vector>

namespace Vonari {

class IBuffer;
struct SharedColor;
class UpdateDiagnostics;

// One rectangle encoding the server can send. The protocol writes each rectangle's header,
// then lets the encoder write the payload straight into the link's buffer. An encoder
// belongs to one session thread.
class Encoder
{
public:
    // One tile's payload, for encoders that send their rectangles as tiles.
    struct TilePayload
    {
        int32_t encoding = 0; // the number in the tile's rectangle or lane header
        std::vector<uint8_t> bytes;
    };

    // Every translation goes through the set's shared translator when there is one, else
    // through this encoder's own, which never dithers.
    Encoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared);
    virtual ~Encoder();

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // The number in the header of every rectangle that is not a tile payload.
    virtual int32_t encodingType() const = 0;
    // Writes the payload of rect, which lies inside frame; false when nothing usable was
    // written.
    virtual bool encode(const Rect& rect, const Image* frame) = 0;
    // Appends the pieces this encoder sends for one damaged rectangle to the work list.
    virtual void splitRect(const Rect& rect, std::vector<Rect>& workList);
    virtual bool usesTileSet() const;
    // True: every update is the whole framebuffer and carries no CopyRect.
    virtual bool wantsFullFrame() const;
    // Forgets what the client is believed to hold.
    virtual void resetModel();
    // The update copies that area on the client; told before any rectangle is encoded.
    virtual void noteCopy(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                          int32_t height);
    // Checksum of what the client should now hold in that area; 0 when not tracked.
    virtual uint32_t regionChecksum(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual Region defaultRegion() const;
    // Writes the encoder's model of the client screen as stage-dump files.
    virtual void dumpModel(const UpdateDiagnostics& diagnostics, const char* tag,
                           uint32_t serial);
    // One payload per tile, in the tiles' order; false on failure.
    virtual bool encodeTileSet(const std::vector<Rect>& tiles, const Image* frame,
                               std::vector<TilePayload>& out);
    // True: reads frames in their native format and converts them itself.
    virtual bool convertsPixels() const;

    // The pixels of rect in the client format: the source itself when no conversion is
    // needed, else the translator's output, valid until its next translation.
    const Image& translated(const Rect& rect, const Image& source);

    IBuffer* writer; // not owned
    SharedColor* shared; // the set's; null for an encoder built outside a set
    PixelFormat clientFormat;

protected:
    // The pixels of rect in the client format, as translated gives them; none when rect is
    // empty, frame missing or rect not inside it, or the client format cannot be written.
    const Image* clientPixels(const Rect& rect, const Image* frame);
    // The translator from frame's format into the client format, prepared, with rect counted
    // as one translation as translated counts it; none when rect is empty, frame missing or
    // rect not inside it.
    Color* clientColor(const Rect& rect, const Image* frame);

private:
    Color& preparedColor(const Image& source);

    Color ownColor;
    bool ownPrepared = false;
    PixelFormat ownDestination = kFrameFormat;
    PixelFormat ownSource = kFrameFormat;
};

} // namespace Vonari
