/*
 * Carries a cursor shape from the server's frame format to the bytes a client receives. update
 * copies the shape, applies the effects and marks it pending; rescale and convert then rework the
 * pending pixels, and write sends them and ends the pending state. rescale and convert do nothing
 * when no shape is pending, and convert leaves an alpha shape as it is. The values of the last
 * shape offered are kept apart from those of the pending one, so that a repeat is recognised even
 * after rescaling.
 */
#include "core/RfbCursor.h"

#include "base/IBuffer.h"
#include "core/RfbWire.h"
#include "encoders/Color.h"
#include "encoders/ColorEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Vonari {

namespace {

constexpr size_t kBytesPerPixel = 4; // of a shape before it is converted
constexpr size_t kAlphaByte = 3;

// The band of display scales at which a shape keeps its size.
constexpr double kLowestUnscaled = 0.99;
constexpr double kHighestUnscaled = 1.01;

size_t maskRowBytes(int32_t width)
{
    // Each mask row starts on a new byte, so a width of 9 takes 2 bytes.
    return (size_t(width) + 7) / 8;
}

// 64-bit FNV-1a over the first byte of every pixel.
uint64_t firstBytesHash(const Image& image)
{
    constexpr uint64_t kOffsetBasis = 14695981039346656037ull;
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t hash = kOffsetBasis;
    const size_t bytesPerPixel = size_t(image.bytesPerPixel());
    const size_t count = size_t(image.width) * size_t(image.height);
    const uint8_t* pixel = image.data();
    for (size_t i = 0; i < count; ++i, pixel += bytesPerPixel)
        hash = (hash ^ *pixel) * kPrime;
    return hash;
}

// c x a / 255, rounded.
uint8_t premultiplied(uint8_t channel, uint8_t alpha)
{
    // Adding 127 rounds to the nearest value: 200 at alpha 200 gives 40127 / 255 = 157, where
    // plain division would give 156.
    return uint8_t((unsigned(channel) * alpha + 127) / 255);
}

// Bilinear resampling of 4-byte pixels from w x h to newWidth x newHeight.
void resampleBilinear(const uint8_t* source, int32_t w, int32_t h, uint8_t* out,
                      int32_t newWidth, int32_t newHeight)
{
    const double stepY = double(h) / newHeight;
    // Source pixels passed per output pixel: from 32 to 64 wide the step is 0.5, so output column
    // 3 reads at 1.5, halfway between columns 1 and 2.
    const double stepX = double(w) / newWidth;
    for (int32_t i = 0; i < newHeight; ++i) {
        const double sy = stepY * i;
        const int32_t y0 = std::min(h - 1, int32_t(std::floor(sy)));
        // On the last row both neighbours are that same row, so nothing is read past the image.
        const int32_t y1 = std::min(h - 1, y0 + 1);
        const double fy = sy - y0;
        const uint8_t* row0 = source + size_t(y0) * size_t(w) * kBytesPerPixel;
        const uint8_t* row1 = source + size_t(y1) * size_t(w) * kBytesPerPixel;
        for (int32_t j = 0; j < newWidth; ++j, out += kBytesPerPixel) {
            const double sx = stepX * j;
            const int32_t x0 = std::min(w - 1, int32_t(std::floor(sx)));
            const int32_t x1 = std::min(w - 1, x0 + 1);
            const double fx = sx - x0;
            const uint8_t* p00 = row0 + size_t(x0) * kBytesPerPixel;
            const uint8_t* p01 = row0 + size_t(x1) * kBytesPerPixel;
            const uint8_t* p10 = row1 + size_t(x0) * kBytesPerPixel;
            const uint8_t* p11 = row1 + size_t(x1) * kBytesPerPixel;
            for (size_t b = 0; b < kBytesPerPixel; ++b) {
                const double value = (p11[b] * fx + p10[b] * (1 - fx)) * fy
                    + (p00[b] * (1 - fx) + p01[b] * fx) * (1 - fy);
                // The four weights add up to 1. The cast drops the fraction, so halfway between 10
                // and 13 gives 11.
                out[b] = uint8_t(std::clamp(value, 0.0, 255.0));
            }
        }
    }
}

// Nearest-neighbour resampling of a 1-bit mask from w x h to newWidth x newHeight.
void resampleMask(const std::vector<uint8_t>& source, int32_t w, int32_t h,
                  std::vector<uint8_t>& out, int32_t newWidth, int32_t newHeight)
{
    const size_t sourceRow = maskRowBytes(w);
    const size_t outRow = maskRowBytes(newWidth);
    // Zeroed first, because the loop below only sets bits.
    out.assign(outRow * size_t(newHeight), 0);
    for (int32_t i = 0; i < newHeight; ++i) {
        const int32_t y = std::min(h - 1, int32_t(std::floor(double(h) / newHeight * i)));
        for (int32_t j = 0; j < newWidth; ++j) {
            const int32_t x = std::min(w - 1, j * w / newWidth);
            // The leftmost pixel is the highest bit: column 10 is bit 0x20 of byte 1.
            if (source[size_t(y) * sourceRow + size_t(x) / 8] & (0x80u >> (x % 8)))
                out[size_t(i) * outRow + size_t(j) / 8] |= uint8_t(0x80u >> (j % 8));
        }
    }
}

} // namespace

// The translator is held by reference, so it must outlive the cursor.
RfbCursor::RfbCursor(const CursorShapeSettings& settings, const ColorEffectSettings& shapeEffects,
                     Color& sessionTranslator)
    : shapeSettings(settings), effects(shapeEffects), translator(sessionTranslator)
{
}

// ownTranslator is declared before translator in the class, so it exists by the time the reference
// binds to it.
RfbCursor::RfbCursor(const CursorShapeSettings& settings, const ColorEffectSettings& shapeEffects)
    : shapeSettings(settings),
      effects(shapeEffects),
      ownTranslator(std::make_unique<Color>()),
      translator(*ownTranslator)
{
}

void RfbCursor::reset()
{
    sessionThread.check("RfbCursor");
    shapeKnown = false;
    shapePending = false;
    clientShapeValid = false;
    // -1 matches no real width or height, so the next shape cannot pass for a repeat.
    lastWidth = lastHeight = lastHotX = lastHotY = -1;
    lastIdentity = 0;
    shapePixels.clear();
    maskBits.clear();
}

bool RfbCursor::update(const Image& shape, const std::vector<uint8_t>& shapeMask,
                       int32_t shapeHotX, int32_t shapeHotY, bool clientTakesAlpha,
                       bool clientTakesRich, uint64_t shapeIdentity)
{
    sessionThread.check("RfbCursor");
    const uint64_t id = shapeIdentity != 0 ? shapeIdentity : firstBytesHash(shape);
    const bool sameShape = id == lastIdentity && shape.width == lastWidth
        && shape.height == lastHeight;
    // A shape still pending from an earlier call stays pending when this returns false.
    if (shapeKnown && sameShape && shapeHotX == lastHotX && shapeHotY == lastHotY)
        return false;
    // With richCursorOnly set, a client that listed only CursorWithAlpha gets no shape at all.
    const bool alpha = clientTakesAlpha && !shapeSettings.richCursorOnly;
    if (!alpha && !clientTakesRich)
        return false;
    // A conversion is kept for a shape that only moved its hot spot.
    if (!sameShape)
        clientShapeValid = false;

    // The effects change pixels in place, so they run on a copy. The copying takes the shape as 4
    // bytes a pixel with no gaps between rows.
    work.allocate(shape.width, shape.height, kFrameFormat);
    const size_t count = size_t(shape.width) * size_t(shape.height);
    if (count > 0)
        std::memcpy(work.data(), shape.data(), count * kBytesPerPixel);
    applyEffects(alpha);

    shapePixels.resize(count * kBytesPerPixel);
    if (alpha) {
        // The effects never change alpha: it is taken from the shape as it came.
        const bool bgra = shapeSettings.bgraAlpha;
        const uint8_t* from = work.data();
        const uint8_t* alphas = shape.data() + kAlphaByte;
        uint8_t* to = shapePixels.data();
        for (size_t i = 0; i < count; ++i, from += 4, alphas += 4, to += 4) {
            const uint8_t a = *alphas;
            // work holds blue first, so without bgraAlpha bytes 0 and 2 trade places to give R, G,
            // B, A.
            to[0] = premultiplied(from[bgra ? 0 : 2], a);
            to[1] = premultiplied(from[1], a);
            to[2] = premultiplied(from[bgra ? 2 : 0], a);
            to[3] = a;
        }
        maskBits.clear();
    } else {
        if (count > 0)
            std::memcpy(shapePixels.data(), work.data(), shapePixels.size());
        const size_t maskBytes = maskRowBytes(shape.width) * size_t(shape.height);
        // A mask too short for the shape is not read; zeros of the full length stand in, so that
        // write still sends as many bytes as the size calls for.
        if (shapeMask.size() >= maskBytes)
            maskBits.assign(shapeMask.begin(), shapeMask.begin() + ptrdiff_t(maskBytes));
        else
            maskBits.assign(maskBytes, 0);
    }

    alphaShape = alpha;
    shapePending = true;
    // rescale changes the pending values but not the last ones, which must stay as offered to
    // compare with the next offer.
    hotSpotX = lastHotX = shapeHotX;
    hotSpotY = lastHotY = shapeHotY;
    shapeWidth = lastWidth = shape.width;
    shapeHeight = lastHeight = shape.height;
    lastIdentity = id;
    shapeKnown = true;
    return true;
}

void RfbCursor::applyEffects(bool withNight)
{
    const Rect whole{0, 0, work.height, work.width};
    if (effects.colorMatrixEnabled)
        applyColorMatrix(whole, work, effects.colorMatrix);
    if (effects.grayMode) {
        greyWork.allocate(work.width, work.height, kFrameFormat);
        applyGrayMode(whole, greyWork, work, effects.grayRed, effects.grayGreen, effects.grayBlue);
        // Grey mode writes to a second image; the swap makes that the current one without copying
        // back.
        std::swap(work, greyWork);
    }
    // A RichCursor shape skips night mode here because convert applies it; both together would
    // apply it twice.
    if (withNight && effects.nightMode)
        applyNightMode(whole, work, effects.nightPercent);
}

void RfbCursor::rescale(double scale)
{
    sessionThread.check("RfbCursor");
    // Written as !(scale > 0.0) so that a NaN scale is refused too.
    if (!shapePending || !shapeSettings.rescaleToOutput || shapeWidth <= 0 || shapeHeight <= 0
        || !(scale > 0.0) || (scale >= kLowestUnscaled && scale <= kHighestUnscaled))
        return;
    // A thin shape keeps at least one pixel: 32 x 2 at scale 0.2 becomes 6 x 1.
    const int32_t newWidth = std::max(1, int32_t(std::lround(shapeWidth * scale)));
    const int32_t newHeight = std::max(1, int32_t(std::lround(shapeHeight * scale)));
    if (newWidth == shapeWidth && newHeight == shapeHeight)
        return;
    // The hot spot scales with the pixels, so it stays on the same part of the shape: 15 at scale
    // 1.5 becomes 23.
    hotSpotX = int32_t(std::lround(hotSpotX * scale));
    hotSpotY = int32_t(std::lround(hotSpotY * scale));

    resampled.resize(size_t(newWidth) * size_t(newHeight) * kBytesPerPixel);
    resampleBilinear(shapePixels.data(), shapeWidth, shapeHeight, resampled.data(), newWidth,
                     newHeight);
    std::swap(shapePixels, resampled);
    if (!alphaShape) {
        // After the first swap resampled holds only the old pixels, so it can serve again for the
        // mask.
        resampleMask(maskBits, shapeWidth, shapeHeight, resampled, newWidth, newHeight);
        std::swap(maskBits, resampled);
    }
    // Set last, because both resamplings need the old size.
    shapeWidth = newWidth;
    shapeHeight = newHeight;
}

void RfbCursor::convert(const PixelFormat& clientFormat)
{
    sessionThread.check("RfbCursor");
    if (!shapePending || alphaShape)
        return;
    const Rect whole{0, 0, shapeHeight, shapeWidth};
    Image shape;
    // The image wraps shapePixels, so night mode below changes the pending bytes themselves.
    shape.wrap(shapePixels.data(), shapeWidth, shapeHeight, kFrameFormat);
    const bool night = effects.nightMode;
    if (clientFormat == kFrameFormat) {
        if (night)
            applyNightMode(whole, shape, effects.nightPercent);
        return;
    }

    // A new shape clears the flag in update; the size check catches the same shape rescaled
    // differently.
    if (!clientShapeValid || !clientShape.hasFormat(clientFormat)
        || clientShape.width != shapeWidth || clientShape.height != shapeHeight) {
        clientShape.allocate(shapeWidth, shapeHeight, clientFormat);
        // Prepared again only when the pair differs from the one it holds.
        translator.prepare(clientFormat, kFrameFormat);
        translator.translate(whole, clientShape, shape);
        if (night)
            applyNightMode(whole, clientShape, effects.nightPercent);
        clientShapeValid = true;
    }
    // Copied, not swapped, so that clientShape can serve again. The length follows the client's
    // format: 32 x 32 pixels shrink from 4096 to 2048 bytes at 2 bytes a pixel.
    shapePixels.assign(clientShape.data(), clientShape.data() + clientShape.byteCount());
}

void RfbCursor::forgetShape()
{
    sessionThread.check("RfbCursor");
    // Unlike reset, this leaves a pending shape to be written.
    shapeKnown = false;
    lastIdentity = 0;
}

void RfbCursor::write(IBuffer& out)
{
    sessionThread.check("RfbCursor");
    if (!shapePending)
        return;
    shapePending = false;
    // A cursor pseudo-rectangle carries the hot spot in place of its position.
    const Rect area{hotSpotY, hotSpotX, hotSpotY + shapeHeight, hotSpotX + shapeWidth};
    writeRectHeader(out, area, alphaShape ? RfbEncoding::CursorWithAlpha : RfbEncoding::RichCursor);
    // CursorWithAlpha names the encoding of its pixels: 0, raw.
    if (alphaShape)
        out.put(uint32_t(0));
    out.writeRawData(reinterpret_cast<const char*>(shapePixels.data()), int(shapePixels.size()));
    if (!alphaShape)
        out.writeRawData(reinterpret_cast<const char*>(maskBits.data()), int(maskBits.size()));
}

} // namespace Vonari
