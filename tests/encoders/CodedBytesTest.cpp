#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/ZlibBlocks.h"

#include "encoders/CorreEncoder.h"
#include "encoders/HextileEncoder.h"
#include "encoders/RawEncoder.h"
#include "encoders/ZRLEEncoder.h"
#include "encoders/ZlibEncoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// The bytes the coders write, pinned by digest: a faster coder must write what the one before
// it wrote, tile for tile. The deflating coders are pinned by what their blocks inflate to, so
// that another zlib build cannot fail the test; DeflateStreamTest pins the deflate calls.

constexpr int32_t kWidth = 203;
constexpr int32_t kHeight = 141;

// Blocks of 1 to 9 pixels in the given colours, so that tiles hold runs and subrectangles of
// many shapes.
Image blockFrame(std::initializer_list<uint32_t> colours, uint32_t seed)
{
    const std::vector<uint32_t> palette(colours);
    Image frame = flatFrame(kWidth, kHeight, palette[0]);
    uint32_t state = seed;
    for (int32_t top = 0; top < kHeight;) {
        const int32_t rows = 1 + int32_t(nextRandom(state) >> 29);
        for (int32_t left = 0; left < kWidth;) {
            const int32_t columns = 1 + int32_t((nextRandom(state) >> 24) % 9);
            const uint32_t colour = palette[(nextRandom(state) >> 20) % palette.size()];
            for (int32_t y = top; y < std::min(kHeight, top + rows); ++y) {
                for (int32_t x = left; x < std::min(kWidth, left + columns); ++x)
                    setFramePixel(frame, x, y, colour);
            }
            left += columns;
        }
        top += rows;
    }
    return frame;
}

// Steps of colour every 3 columns and 2 rows: near the tally limit in a hextile tile, beyond
// any palette in a ZRLE tile.
Image manyColours()
{
    Image frame = flatFrame(kWidth, kHeight, 0);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            setFramePixel(frame, x, y, uint32_t((x / 3) * 0x010305 + (y / 2) * 0x070100));
    }
    return frame;
}

struct Picture
{
    const char* name;
    Image (*draw)();
};

const Picture kPictures[] = {
    {"solid", [] { return flatFrame(kWidth, kHeight, 0x00C05A21); }},
    {"two colours", [] { return blockFrame({0x00FFFFFF, 0x00000000}, 3); }},
    {"few colours", [] { return blockFrame({0x00203040, 0x00E0E0E0, 0x000000FF, 0x0000FF00,
                                            0x00808080}, 7); }},
    {"sparse marks", [] { return sparseMarksFrame(kWidth, kHeight, 400); }},
    {"many colours", manyColours},
    {"noise", [] { return noiseFrame(kWidth, kHeight); }},
    {"ui", [] { return busyFrame(kWidth, kHeight); }},
    {"photo", [] { return photoFrame(kWidth, kHeight); }},
};

// The whole frame, then rectangles of odd sizes, at its edges among them.
std::vector<Rect> rects()
{
    std::vector<Rect> all{{0, 0, kHeight, kWidth}};
    const std::vector<Rect> odd = oddRects(kWidth, kHeight);
    all.insert(all.end(), odd.begin(), odd.end());
    return all;
}

const PixelFormat kFormats[] = {kFrameFormat, kRgb565, kRgb565Big, kBgr233, kRgb24};

struct Coder
{
    const char* name;
    std::unique_ptr<Encoder> (*make)(IBuffer*, const PixelFormat&);
    bool deflated; // each payload one length-prefixed block on the encoder's stream
};

template <typename T>
std::unique_ptr<Encoder> make(IBuffer* buffer, const PixelFormat& format)
{
    return std::make_unique<T>(buffer, format, nullptr);
}

const Coder kCoders[] = {
    {"Raw", make<RawEncoder>, false},
    {"CoRRE", make<CorreEncoder>, false},
    {"Hextile", make<HextileEncoder>, false},
    {"Zlib", make<ZlibEncoder>, true},
    {"ZRLE", make<ZRLEEncoder>, true},
};

// FNV-1a over the bytes.
void fold(uint64_t& digest, const Bytes& bytes)
{
    for (const uint8_t byte : bytes) {
        digest ^= byte;
        digest *= 0x100000001B3u;
    }
}

// Every format's pieces of every rectangle of the picture, in that order, through one encoder
// per format.
uint64_t digestOf(const Coder& coder, const Image& frame)
{
    uint64_t digest = 0xCBF29CE484222325u;
    for (const PixelFormat& format : kFormats) {
        RecordingBuffer buffer(ILink::LittleEndian);
        const std::unique_ptr<Encoder> encoder = coder.make(&buffer, format);
        Inflater inflater;
        for (const Rect& rect : rects()) {
            std::vector<Rect> pieces;
            encoder->splitRect(rect, pieces);
            for (const Rect& piece : pieces) {
                EXPECT_TRUE(encoder->encode(piece, &frame));
                Bytes payload = buffer.take();
                if (coder.deflated) {
                    Bytes inflated;
                    EXPECT_TRUE(inflater.inflateBlock(block(payload, ILink::LittleEndian),
                                                      inflated));
                    payload = std::move(inflated);
                }
                fold(digest, payload);
            }
        }
    }
    return digest;
}

// Rows follow kCoders, columns kPictures.
constexpr uint64_t kDigests[std::size(kCoders)][std::size(kPictures)] = {
    {0xE9635F511795687B, 0x73E25D4C5B84F111, 0x1982D54694607A84, 0x673711A4C68C6E1D, 0xA372FFFDD3894CF9, 0x413EDC6F7634D4C1, 0x4F3FC5D3B4BFD823, 0xA600206232D64425},
    {0xC2D3DB83842D1AEE, 0xB9EA3E4C2E60AAC6, 0x6C7096138ADB6579, 0x3DD2B3C2C1370CAF, 0xCCF1FA2D7000BBDF, 0xDA49ADB827544B5A, 0xB9DD74EB7431E6E3, 0x1E9115A527397028},
    {0x7C6F216EFD426582, 0xCDBDCBB614C73035, 0xE016F968437EA919, 0x08B2779AA3FAA97E, 0x71AF265058E37FE4, 0x8E25E847E9DF5A98, 0xE988A9428B5EE31B, 0x8D3E0CBD34B77006},
    {0xE9635F511795687B, 0x73E25D4C5B84F111, 0x1982D54694607A84, 0x673711A4C68C6E1D, 0xA372FFFDD3894CF9, 0x413EDC6F7634D4C1, 0x4F3FC5D3B4BFD823, 0xA600206232D64425},
    {0x70B85A29D174A33D, 0x1B49AF2F61BA41FC, 0xCB2D55BF25A127E6, 0x7808152278190EB3, 0x1E86D14CBBBA1137, 0x54251B6908969428, 0x5BE71D05B96BF3E5, 0xED0C3E98F7E589E0},
};

TEST(CodedBytesTest, EveryCoderWritesTheBytesItAlwaysWroteForEveryFormatPictureAndRectangle)
{
    for (size_t c = 0; c < std::size(kCoders); ++c) {
        for (size_t p = 0; p < std::size(kPictures); ++p) {
            SCOPED_TRACE(std::string(kCoders[c].name) + ", " + kPictures[p].name);
            const uint64_t digest = digestOf(kCoders[c], kPictures[p].draw());
            char shown[24];
            std::snprintf(shown, sizeof shown, "0x%016" PRIX64, digest);
            EXPECT_EQ(digest, kDigests[c][p]) << "digest " << shown;
        }
    }
}

} // namespace
} // namespace Vonari
