/*
 * Applies the four colour effects by cutting the rectangle to the image, walking it as runs of
 * pixels and handing each run to a row kernel. The matrix, night and quantise effects change their
 * image in place through changeRuns; grey reads one image and writes another, so it walks both
 * itself. Matrix expects 32-bit frame pixels while night and quantise take the client format,
 * which is why the matrix has to come before grey or any other conversion. No state is kept
 * between calls, and a format that an effect has no case for is left as it was.
 */
#include "encoders/ColorEffects.h"

#include "encoders/ColorSIMD.h"
#include "encoders/GreyPixels.h"
#include "encoders/PixelAccess.h"

#include <algorithm>
#include <utility>

namespace Vonari {

namespace {

// What an in-place effect works on.
enum class EffectUnit
{
    Bytes, // every byte alike
    Fields8, // the channel fields of 8-bit pixels
    Fields16, // the channel fields of 16-bit pixels
    None,
};

// Night and quantise both choose their kernels by this, so a format added here reaches both. Depth
// is not looked at: 24 and 32 bits per pixel go by bytes whatever their channel layout, so a
// fourth byte is changed along with the colours.
EffectUnit effectUnit(const PixelFormat& format)
{
    switch (format.bpp) {
    case 32:
    case 24:
        return EffectUnit::Bytes;
    case 16:
        return EffectUnit::Fields16;
    case 8:
        // A grey level that fills the byte from bit 0 up is dimmed like any byte.
        return isGreyFormat(format) && format.redShift == 0 ? EffectUnit::Bytes
                                                            : EffectUnit::Fields8;
    default:
        return EffectUnit::None;
    }
}

// Calls change(pixels, count) for each run of rect, cut to the image.
template <typename Change>
void changeRuns(const Rect& rect, Image& image, Change change)
{
    if (image.isEmpty())
        return;
    // run.first counts pixels from the start of the image, so it is multiplied by the pixel size
    // to reach the bytes; the count passed on stays in pixels.
    const size_t bytes = size_t(image.bytesPerPixel());
    forEachRun(clippedTo(rect, image), image.width,
               [&](const PixelRun& run) { change(image.data() + run.first * bytes, run.count); });
}

void swapBytes16(uint8_t* pixels, size_t n)
{
    for (size_t i = 0; i < n; ++i, pixels += 2)
        std::swap(pixels[0], pixels[1]);
}

// The field kernels read 16-bit pixels little-endian; a big-endian image is turned round
// for them and back.
template <typename Kernel>
void onLittleEndianFields16(uint8_t* pixels, size_t n, const PixelFormat& format, Kernel kernel)
{
    // Swapping is its own inverse, so the same call before and after the kernel restores the byte
    // order. Leaving out the second would hand back pixels with their bytes reversed.
    const bool big = format.bigEndian != 0;
    if (big)
        swapBytes16(pixels, n);
    kernel(pixels, n);
    if (big)
        swapBytes16(pixels, n);
}

// Whether the matrix only scales each channel by itself: every coefficient but k0, k5 and k10
// (offsets included) is 0.
bool onlyDiagonal(const float (&k)[12])
{
    // Coefficient c of row r sits at k[4 * r + c], so 0, 5 and 10 are each channel's own factor
    // and 3, 7 and 11 the offsets. A single non-zero offset is enough to need the full matrix.
    for (int i = 0; i < 12; ++i)
        if (i != 0 && i != 5 && i != 10 && k[i] != 0.0f)
            return false;
    return true;
}

} // namespace

void applyColorMatrix(const Rect& rect, Image& image, const ColorMatrix& matrix)
{
    if (image.format.bpp != 32)
        return;
    float k[12];
    for (size_t row = 0; row < 3; ++row)
        std::copy(matrix[row].begin(), matrix[row].end(), k + 4 * row);
    // Tested once, before the runs, because the answer is the same for every pixel; the identity
    // matrix counts as diagonal.
    const bool diagonalOnly = onlyDiagonal(k);
    changeRuns(rect, image, [&](uint8_t* pixels, size_t n) {
        if (diagonalOnly)
            scaleChannelsRow(pixels, n, k[0], k[5], k[10]);
        else
            colorMatrixRow(pixels, n, k);
    });
}

void applyGrayMode(const Rect& rect, Image& destination, const Image& source, bool red, bool green,
                   bool blue)
{
    // One pixel index serves both images below, so their widths and heights must match; only the
    // pixel sizes may differ. For example, index 10 is byte 40 of a 32-bit source and byte 20 of a
    // 16-bit destination.
    if (source.isEmpty() || destination.isEmpty() || source.width != destination.width
        || source.height != destination.height || &source == &destination)
        return;
    const PixelFormat& format = destination.format;
    const int sourceBytes = source.bytesPerPixel();
    const size_t destinationBytes = size_t(destination.bytesPerPixel());
    const bool byKernel = sourceBytes == 4 && hasFrameLayout(format);
    // Tinting needs a channel per byte; narrower formats show plain grey.
    const GreyChannels channels
        = format.bpp >= 24 ? GreyChannels{red, green, blue} : GreyChannels{};
    // Filled only when the general path will read it; with the direct kernel it stays
    // uninitialised.
    uint32_t table[256];
    if (!byKernel)
        greyPixelTable(table, format, channels);
    forEachRun(clippedTo(rect, source), source.width, [&](const PixelRun& run) {
        const uint8_t* from = source.data() + run.first * size_t(sourceBytes);
        uint8_t* to = destination.data() + run.first * destinationBytes;
        if (byKernel)
            grayModeBGRX(from, to, run.count, red, green, blue);
        else
            writeGreyPixels(from, sourceBytes, to, format, run.count, table);
    });
}

void applyNightMode(const Rect& rect, Image& image, int32_t percent)
{
    const int32_t kept = std::clamp(percent, int32_t(1), int32_t(100));
    // At 100 percent every pixel would keep its value, so the image is not touched.
    if (kept >= 100)
        return;
    const bool halve = kept == 50;
    // The percentage in 256ths, rounded to nearest: 30 gives (7680 + 50) / 100 = 77, and 99 gives
    // 253, so the factor stays below 256. 50 would give 128, but the halving kernels take that
    // case.
    const uint16_t factor = uint16_t((kept * 256 + 50) / 100);
    const PixelFormat& format = image.format;
    const size_t bytesPerPixel = size_t(image.bytesPerPixel());
    switch (effectUnit(format)) {
    case EffectUnit::Bytes:
        changeRuns(rect, image, [&](uint8_t* pixels, size_t n) {
            // The byte kernels count bytes, not pixels, hence the multiplication; the field
            // kernels below take the pixel count as it is.
            if (halve)
                halveBytes(pixels, n * bytesPerPixel);
            else
                scaleBytes(pixels, n * bytesPerPixel, factor);
        });
        break;
    case EffectUnit::Fields8:
        changeRuns(rect, image, [&](uint8_t* pixels, size_t n) {
            if (halve)
                halveFields8(pixels, n, format);
            else
                scaleFields8(pixels, n, format, factor);
        });
        break;
    case EffectUnit::Fields16:
        changeRuns(rect, image, [&](uint8_t* pixels, size_t n) {
            onLittleEndianFields16(pixels, n, format, [&](uint8_t* p, size_t count) {
                if (halve)
                    halveFields16(p, count, format);
                else
                    scaleFields16(p, count, format, factor);
            });
        });
        break;
    case EffectUnit::None:
        break;
    }
}

void applyQuantize(const Rect& rect, Image& image)
{
    const PixelFormat& format = image.format;
    const size_t bytesPerPixel = size_t(image.bytesPerPixel());
    switch (effectUnit(format)) {
    case EffectUnit::Bytes:
        // 0xFC clears the low two bits, so 255 becomes 252 and 0 to 3 all become 0.
        changeRuns(rect, image,
                   [&](uint8_t* pixels, size_t n) { maskBytes(pixels, n * bytesPerPixel, 0xFC); });
        break;
    case EffectUnit::Fields8:
        changeRuns(rect, image,
                   [&](uint8_t* pixels, size_t n) { quantizeRgb8(pixels, n, format); });
        break;
    case EffectUnit::Fields16:
    case EffectUnit::None:
        break;
    }
}

} // namespace Vonari
