#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/ThreadCheck.h"
#include "encoders/Color.h"
#include "encoders/ColorEffectSettings.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vonari {

class IBuffer;

// What the command line asks of the cursor shapes sent to clients.
struct CursorShapeSettings
{
    bool richCursorOnly = false;  // RichCursor even for a client that takes CursorWithAlpha
    bool bgraAlpha = false;       // CursorWithAlpha pixels as B, G, R, A (the product's protocol)
    bool rescaleToOutput = false; // rescale shapes by the forced output size's scale
};

// A connection's cursor shape on its way to the client as a pseudo-rectangle of the next
// update: CursorWithAlpha (premultiplied colour and alpha) for a client that listed it, else
// RichCursor (pixels in the client's format and a 1-bit mask). For each shape the server
// offers, the protocol calls update, and when that answers true, rescale and then convert;
// write puts the shape on the link. A new state is what reset leaves. Session thread only.
class RfbCursor
{
public:
    // effects: those of the updates, which shapes take too; translator: the session's, which
    // its updates' colour pass uses too, so that shapes are translated as updates are, by the
    // same tables.
    RfbCursor(const CursorShapeSettings& settings, const ColorEffectSettings& effects,
              Color& translator);
    // A cursor on its own, outside a session, translates with a translator of its own.
    explicit RfbCursor(const CursorShapeSettings& settings = {},
                       const ColorEffectSettings& effects = {});

    RfbCursor(const RfbCursor&) = delete;
    RfbCursor& operator=(const RfbCursor&) = delete;

    // Forgets the last shape and any pending one, so that the next shape offered is sent.
    void reset();
    // Takes a frame-format shape (alpha straight) with its mask (rows of (width + 7) / 8
    // bytes, most significant bit first); identity 0 stands for a hash of the pixels. True
    // when a pseudo-rectangle is now pending: false for the shape taken last, at the same hot
    // spot, and for a client that listed neither cursor encoding. The colour effects are
    // applied; a RichCursor shape stays in the frame format until convert.
    bool update(const Image& shape, const std::vector<uint8_t>& shapeMask, int32_t shapeHotX,
                int32_t shapeHotY, bool clientTakesAlpha, bool clientTakesRich,
                uint64_t shapeIdentity);
    // Resizes the pending shape by the display scale, when cursor rescaling is on and the
    // scale is not about 1.
    void rescale(double scale);
    // Puts a pending RichCursor shape into the client's format. Only after rescaling: the
    // resampling reads whole 32-bit pixels, which a narrower client format does not have.
    void convert(const PixelFormat& clientFormat);
    // Makes the next shape offered count as new, even the one taken last.
    void forgetShape();
    // Writes the pending pseudo-rectangle, which is then no longer pending; the message
    // writer counts it.
    void write(IBuffer& out);

    // A pseudo-rectangle waits for the next update.
    bool pending() const { return shapePending; }
    // Of the pending shape, as rescaled.
    int32_t hotX() const { return hotSpotX; }
    int32_t hotY() const { return hotSpotY; }
    int32_t width() const { return shapeWidth; }
    int32_t height() const { return shapeHeight; }
    // The pending shape: 4 bytes a pixel (R, G, B, A premultiplied, or B, G, R, A under the
    // product's own protocol; for RichCursor the frame format until convert, then the
    // client's), and for RichCursor its mask in the shape's layout.
    const std::vector<uint8_t>& pixels() const { return shapePixels; }
    const std::vector<uint8_t>& mask() const { return maskBits; }
    // Of the last shape taken.
    uint64_t identity() const { return lastIdentity; }

private:
    // The colour matrix and grey mode on work; night mode too when asked.
    void applyEffects(bool withNight);

    const CursorShapeSettings shapeSettings;
    const ColorEffectSettings effects;
    bool shapeKnown = false; // a shape has been taken since the last reset
    bool shapePending = false;
    bool alphaShape = false; // the pending shape is CursorWithAlpha
    int32_t hotSpotX = 0;
    int32_t hotSpotY = 0;
    int32_t shapeWidth = 0;
    int32_t shapeHeight = 0;
    std::vector<uint8_t> shapePixels;
    std::vector<uint8_t> maskBits;
    uint64_t lastIdentity = 0;
    int32_t lastWidth = -1;
    int32_t lastHeight = -1;
    int32_t lastHotX = -1;
    int32_t lastHotY = -1;
    Image work;        // the shape in the frame format while the effects run
    Image greyWork;    // grey mode's output, swapped with work
    Image clientShape; // the last RichCursor shape converted to the client's format
    // clientShape came from the shape taken last; a new hot spot alone keeps it.
    bool clientShapeValid = false;
    std::vector<uint8_t> resampled; // rescale's output, swapped in
    std::unique_ptr<Color> ownTranslator; // only for a cursor outside a session
    Color& translator;                    // convert's, into the client's format
    ThreadCheck sessionThread;
};

} // namespace Vonari
