#include "support/RecordingBuffer.h"
#include "support/TestPixelFormats.h"
#include "support/ZlibHexDecoder.h"

#include "encoders/HextileEncoder.h"
#include "encoders/HextileTiles.h"
#include "encoders/StoredPixel.h"
#include "encoders/ZlibHexEncoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Vonari {
namespace {

// Colour 0 is the background; the others are split so that no two neighbours share one: odd
// cells of the checkerboard take the first kOddColours, even cells the rest. Every colour stays
// below each tally's limit of 50.
constexpr int kOddColours = 24;
constexpr int kEvenColours = 16;

uint32_t paletteValue(int index)
{
    return uint32_t(index * 5 + 3); // distinct in every pixel size, 8 bits included
}

// A 16 x 16 tile of one-pixel subrectangles but for the background's: the first `others` cells
// of the checkerboard's odd cells, then of its even cells, in rows, take colours of their own;
// every other cell is the background. A dithered or noisy patch of a desktop looks like this.
Image checkeredTile(const PixelFormat& format, int others)
{
    Image image;
    image.allocate(kHextileTile, kHextileTile, format);
    const int size = format.bpp / 8;
    int odd = 0;
    int even = 0;
    const auto colourOf = [&](int x, int y) {
        const bool isOdd = (x + y) % 2 == 1;
        if (isOdd && odd < others)
            return 1 + odd++ % kOddColours;
        // Even cells are coloured only once every odd cell is.
        if (!isOdd && others > kHextileTile * kHextileTile / 2
            && even < others - kHextileTile * kHextileTile / 2)
            return 1 + kOddColours + even++ % kEvenColours;
        return 0;
    };
    for (int y = 0; y < kHextileTile; ++y) {
        for (int x = 0; x < kHextileTile; ++x) {
            const uint32_t value = paletteValue(colourOf(x, y));
            std::memcpy(image.data() + image.stride() * size_t(y) + size_t(x * size), &value,
                        size_t(size));
        }
    }
    return image;
}

std::string firstDifference(const Image& decoded, const Image& source)
{
    const size_t rowBytes = size_t(source.width) * size_t(source.format.bpp / 8);
    for (int y = 0; y < source.height; ++y) {
        if (std::memcmp(decoded.data() + decoded.stride() * size_t(y),
                        source.data() + source.stride() * size_t(y), rowBytes)
            != 0)
            return "row " + std::to_string(y) + " differs";
    }
    return "";
}

template <typename TileEncoder>
std::string roundTrip(const PixelFormat& format, const Image& source)
{
    RecordingBuffer buffer;
    TileEncoder encoder(&buffer, format, nullptr);
    const Rect rect{0, 0, source.height, source.width};
    if (!encoder.encode(rect, &source))
        return "the encoder refused the tile";
    Image decoded;
    decoded.allocate(source.width, source.height, format);
    ZlibHexDecoder decoder(ILink::BigEndian);
    if (!decoder.decode(buffer.take(), rect, decoded))
        return "the tile did not decode";
    return firstDifference(decoded, source);
}

TEST(HextileTileLengthTest, NoTileIsLongerThanItsRawFormAndEachDecodesToItsPicture)
{
    const PixelFormat formats[] = {kBgr233, kRgb565, kRgb24, kFrameFormat};
    // Around the number of coloured cells where the subrectangle data alone is just shorter than
    // the raw pixels, but not with the background the tile names: 153 at 24 bits per pixel and
    // 170 at 32 (86 background cells, the tile that overran the tile buffer). At 8 and 16 bits
    // per pixel no coloured tile comes that close; their rows hold them to the rule all the same.
    const int othersCases[] = {84, 85, 86, 126, 127, 128, 152, 153, 154, 168, 169, 170, 171, 172};
    for (const PixelFormat& format : formats) {
        const size_t rawLength = 1 + size_t(kHextileTile * kHextileTile * format.bpp / 8);
        for (const int others : othersCases) {
            SCOPED_TRACE(std::to_string(format.bpp) + " bits per pixel, " + std::to_string(others)
                         + " coloured cells");
            const Image tile = checkeredTile(format, others);
            size_t longest = 0;
            withStoredPixelBytes(format.bpp, [&]<int Bytes>() {
                forEachHextileTile<Bytes>(Rect{0, 0, tile.height, tile.width}, tile,
                                          [&](const uint8_t*, size_t length) {
                                              longest = std::max(longest, length);
                                          });
            });
            EXPECT_LE(longest, rawLength);
            EXPECT_EQ(roundTrip<HextileEncoder>(format, tile), "");
            EXPECT_EQ(roundTrip<ZlibHexEncoder>(format, tile), "");
        }
    }
}

} // namespace
} // namespace Vonari
