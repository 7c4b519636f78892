/*
 * Checks ZRLEEncoder by encoding frames, inflating the result and reading the tiles back with a
 * decoder written here, or with libvncclient through DecodingHarness. encodeAndRead is the common
 * path: it encodes a rectangle, inflates the block, runs decodeTiles and compares the colour bits
 * with what the encoder's translator produced. All rectangles from one encoder share a zlib
 * stream, so an Inflater has to receive that encoder's blocks from the first one on and in order.
 * Other tests cover the choice of coding, the cpixel layout, recovery when the stream cannot be
 * created, and allocations once warm.
 */
#include "support/AllocationCount.h"
#include "support/DecodedUpdates.h"
#include "support/DecodingHarness.h"
#include "support/DiscardingBuffer.h"
#include "support/PixelMismatch.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/ZlibBlocks.h"

#include "encoders/DeflateStream.h"
#include "encoders/ZRLEEncoder.h"
#include "links/ILink.h"
#include "links/StagingBuffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace Vonari {
namespace {


// How a client format's cpixels sit in its stored pixels.
struct CpixelShape
{
    // BGRX, for example, is 4, 3, 0: four stored bytes, of which three are sent, starting at the
    // first.
    int pixelBytes;
    int size;
    int offset;
};

// The coded tiles of a rectangle read back: stored pixels with each cpixel in place and
// zeros around it, and every tile's subencoding byte in order.
struct DecodedTiles
{
    Bytes pixels;
    std::vector<int> subencodings;
    // Empty as long as the input reads back well. Any text in it makes need return false and so
    // stops the decoding loops.
    std::string error;
};

DecodedTiles decodeTiles(const Bytes& in, int32_t width, int32_t height, CpixelShape shape)
{
    DecodedTiles out;
    out.pixels.assign(size_t(width) * size_t(height) * size_t(shape.pixelBytes), 0);
    size_t pos = 0;
    // Both a bounds check and a loop guard: it returns false once any error is set, and it keeps
    // the first error's text and position.
    const auto need = [&](size_t count) {
        if (pos + count > in.size() && out.error.empty())
            out.error = "the tiles end early at byte " + std::to_string(pos);
        return out.error.empty();
    };
    // A length is 1 plus the sum of its bytes, and the first byte other than 255 ends it. 255, 44
    // is thus 1 + 255 + 44 = 300, and an exact multiple needs a closing zero: 255, 0 is 256.
    const auto runLength = [&] {
        int32_t length = 1;
        while (need(1)) {
            const uint8_t byte = in[pos++];
            length += byte;
            if (byte != 255)
                break;
        }
        return length;
    };
    for (int32_t top = 0; top < height && out.error.empty(); top += 64) {
        for (int32_t left = 0; left < width && out.error.empty(); left += 64) {
            const int32_t w = std::min(64, width - left);
            const int32_t h = std::min(64, height - top);
            // i counts in raster order within the tile, whose width w may be under 64 at the right
            // edge. The cpixel is copied straight from the input to its place in the stored pixel,
            // and the bytes around it stay zero.
            const auto put = [&](int32_t i, size_t cpixelAt) {
                const int32_t x = left + i % w;
                const int32_t y = top + i / w;
                uint8_t* p = out.pixels.data()
                    + (size_t(y) * size_t(width) + size_t(x)) * size_t(shape.pixelBytes);
                std::memcpy(p + shape.offset, in.data() + cpixelAt, size_t(shape.size));
            };
            if (!need(1))
                break;
            const int sub = in[pos++];
            out.subencodings.push_back(sub);
            // 2 to 16 is itself the palette size, and 130 to 255 means 2 to 127 colours: 148 gives
            // 20. Everything else has no palette.
            const int paletteSize = sub >= 2 && sub <= 16 ? sub : sub >= 130 ? sub - 128 : 0;
            // Holds positions in the input rather than colours, so put can treat a palette entry
            // and an inline cpixel alike.
            std::vector<size_t> palette;
            for (int i = 0; i < paletteSize && need(size_t(shape.size)); ++i, pos += shape.size)
                palette.push_back(pos);
            if (!out.error.empty())
                break;
            if (sub == 0 || sub == 1) {
                // A raw tile moves on after each pixel. A solid tile reads the same cpixel again
                // for every pixel and steps past it only at the last one.
                for (int32_t i = 0; i < w * h && need(size_t(shape.size)); ++i) {
                    put(i, pos);
                    if (sub == 0 || i == w * h - 1)
                        pos += size_t(shape.size);
                }
            } else if (paletteSize != 0 && sub <= 16) {
                // Indexes take 1 bit for two colours, 2 bits for three or four and 4 bits for five
                // to sixteen.
                const int bits = sub == 2 ? 1 : sub <= 4 ? 2 : 4;
                // Each row starts on a new byte, so its size is rounded up: 3 pixels of 4 bits
                // take (12 + 7) / 8 = 2 bytes.
                for (int32_t y = 0; y < h && need(size_t((w * bits + 7) / 8)); ++y) {
                    for (int32_t x = 0; x < w; ++x) {
                        const int bit = x * bits;
                        // The leftmost pixel sits in the highest bits. With 2-bit indexes, x = 1
                        // gives bit = 2 and a shift of 8 - 2 - 2 = 4, which picks bits 5 and 4.
                        const int index = (in[pos + size_t(bit / 8)] >> (8 - bits - bit % 8))
                            & ((1 << bits) - 1);
                        if (index >= paletteSize)
                            out.error = "an index beyond the palette";
                        else
                            put(y * w + x, palette[size_t(index)]);
                    }
                    pos += size_t((w * bits + 7) / 8);
                }
            } else if (sub >= 128 && sub != 129) {
                // i moves forward inside the body by whole runs. Subencoding 128 has a cpixel and
                // a length for every run; the palette form has an index byte whose top bit says
                // whether a length follows, and without it the run is one pixel.
                for (int32_t i = 0; i < w * h && need(1);) {
                    size_t colour = pos;
                    int32_t length = 1;
                    if (sub == 128) {
                        if (!need(size_t(shape.size)))
                            break;
                        pos += size_t(shape.size);
                        length = runLength();
                    } else {
                        const uint8_t index = in[pos++];
                        if ((index & 127) >= paletteSize) {
                            out.error = "an index beyond the palette";
                            break;
                        }
                        colour = palette[index & 127];
                        if (index & 128)
                            length = runLength();
                    }
                    // Tested before anything is written, because a run that is too long would put
                    // pixels outside this tile.
                    if (i + length > w * h) {
                        out.error = "a run past the tile's end";
                        break;
                    }
                    for (int32_t k = 0; k < length; ++k)
                        put(i++, colour);
                }
            } else {
                // Reached for 17 to 127 and for 129, which this decoder accepts as no coding at
                // all.
                out.error = "subencoding " + std::to_string(sub);
            }
        }
    }
    // Leftover bytes count as an error too, so a tile that was coded too long cannot pass
    // unnoticed.
    if (out.error.empty() && pos != in.size())
        out.error = std::to_string(in.size() - pos) + " bytes after the last tile";
    return out;
}

// The format's colour bits as they lie in a stored pixel.
Bytes colourMaskBytes(const PixelFormat& format)
{
    const int bytes = format.bpp / 8;
    uint64_t value = uint64_t(format.redMax) << format.redShift
        | uint64_t(format.greenMax) << format.greenShift
        | uint64_t(format.blueMax) << format.blueShift;
    Bytes mask(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes; ++i) {
        // Byte i of the value, counted from the lowest, goes to the mirrored place for big-endian
        // formats, except 3-byte pixels, which keep the low byte first. Big-endian 332 at shifts
        // 13, 10 and 8 has the value 0xFF00, so its mask is FF 00.
        const int at = format.bigEndian != 0 && bytes != 3 ? bytes - 1 - i : i;
        mask[size_t(at)] = uint8_t(value >> (8 * i));
    }
    return mask;
}

// The colour bits of rect's pixels in the client format, as the translator wrote them.
Bytes expectedColours(ZRLEEncoder& encoder, const Image& frame, const Rect& rect)
{
    // The translated image is addressed with the frame's own coordinates, so rows start at
    // rect.top and not at 0.
    const Image& image = encoder.translated(rect, frame);
    const Bytes mask = colourMaskBytes(encoder.clientFormat);
    const size_t bytes = mask.size();
    Bytes colours;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* p = image.data() + image.stride() * size_t(y) + size_t(rect.left) * bytes;
        for (size_t i = 0; i < size_t(rect.width()) * bytes; ++i)
            colours.push_back(p[i] & mask[i % bytes]);
    }
    return colours;
}

// Decoded pixels need the mask as well: a cpixel is made of whole bytes and may carry bits that
// belong to no channel, such as bit 15 of a 555 pixel.
Bytes maskedColours(const Bytes& pixels, const PixelFormat& format)
{
    const Bytes mask = colourMaskBytes(format);
    Bytes colours(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        colours[i] = pixels[i] & mask[i % mask.size()];
    return colours;
}

// Encodes rect, inflates it on the client's stream and reads its tiles back, checking that
// they carry the translated colours.
DecodedTiles encodeAndRead(ZRLEEncoder& encoder, RecordingBuffer& buffer, Inflater& client,
                           const Image& frame, const Rect& rect)
{
    EXPECT_TRUE(encoder.encode(rect, &frame));
    Bytes inflated;
    // client must be the Inflater that has seen all earlier blocks of this encoder, since each
    // block continues the same zlib stream.
    EXPECT_TRUE(client.inflateBlock(block(buffer.take(), buffer.byteOrder()), inflated));
    // The layout comes from the encoder's own choice. If that choice left out colour bits, the
    // decoded pixels would lack them and the comparison below would fail.
    const CpixelShape shape{encoder.clientFormat.bpp / 8, encoder.chosenCpixelSize(),
                            encoder.chosenCpixelOffset()};
    DecodedTiles tiles = decodeTiles(inflated, rect.width(), rect.height(), shape);
    EXPECT_EQ(tiles.error, "");
    EXPECT_EQ(maskedColours(tiles.pixels, encoder.clientFormat),
              expectedColours(encoder, frame, rect));
    return tiles;
}

// Distinct colours for i below 256, for crafted tiles.
uint32_t colourNumber(int i)
{
    // The lowest byte, 255 - i, alone keeps the colours apart, and it would leave its byte for i
    // above 255. colourNumber(0) is 0x0703FF.
    return uint32_t(i * 40 + 7) % 256 << 16 | uint32_t(i * 97 + 3) % 256 << 8 | uint32_t(255 - i);
}

// A 64 x 64 frame whose pixel i in raster order has colour colourAt(i).
template <typename ColourAt>
Image craftedTile(int32_t width, int32_t height, ColourAt colourAt)
{
    // Any size works, not only 64 x 64: colourAt gets the raster index over the whole frame, so
    // its runs carry on from one row to the next.
    Image image = flatFrame(width, height, 0);
    for (int32_t i = 0; i < width * height; ++i)
        setFramePixel(image, i % width, i / width, colourAt(i));
    return image;
}

TEST(ZRLEEncoderTest, EachTileTakesTheShortestCodingWithTiesToRawThenThePackedPalette)
{
    struct Case
    {
        const char* name;
        Image frame;
        int subencoding;
        PixelFormat format = kFrameFormat;
    };
    // Sizes explain the choices. Two colours in stripes pack into 1 + 6 + 64 rows x 8 = 519 bytes,
    // against 12,289 raw. Ten runs of about 410 pixels need 3 + 2 bytes each, 51 in all, while
    // palette runs would take 1 + 30 + 10 x 3 = 61. With i / 32 % 127 the last run wraps to colour
    // 0, which leaves exactly 127 colours. With i / 20 the number reaches 204, more colours than
    // 128 + n can express in one byte.
    const Case cases[] = {
        {"one colour", flatFrame(64, 64, 0x00123456), 1},
        {"two colours in one-pixel stripes",
         craftedTile(64, 64, [](int i) { return colourNumber(i % 2); }), 2},
        {"three colours", craftedTile(64, 64, [](int i) { return colourNumber(i % 3); }), 3},
        {"four colours", craftedTile(64, 64, [](int i) { return colourNumber(i % 4); }), 4},
        {"five colours", craftedTile(64, 64, [](int i) { return colourNumber(i % 5); }), 5},
        {"sixteen colours",
         craftedTile(64, 64, [](int i) { return colourNumber(i % 16); }), 16},
        {"ten colours in long runs",
         craftedTile(64, 64, [](int i) { return colourNumber(i / 410); }), 128},
        {"twenty colours in long runs",
         craftedTile(64, 64, [](int i) { return colourNumber(i / 205); }), 128 + 20},
        {"127 colours in runs",
         craftedTile(64, 64, [](int i) { return colourNumber(i / 32 % 127); }), 128 + 127},
        {"200 colours in runs: no palette",
         craftedTile(64, 64, [](int i) { return colourNumber(i / 20); }), 128},
        {"noise", noiseFrame(64, 64), 0},
        // Runs 1 + 2 x (3 + 1) = 9 tie the palette 1 + 2 x 3 + 2 rows x 1: the palette wins.
        {"two rows of one colour each, runs as long as the palette",
         craftedTile(8, 2, [](int i) { return colourNumber(i / 8); }), 2},
        // With 1-byte cpixels the palette 1 + 2 + 1 row byte ties raw 1 + 3: raw wins, and
        // the runs, 1 + 3 x 2, are longer.
        {"three pixels of two colours, a palette as long as raw",
         craftedTile(3, 1, [](int i) { return i == 1 ? 0x00FFFFFFu : 0u; }), 0, kBgr233},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer buffer;
        ZRLEEncoder encoder(&buffer, c.format, nullptr);
        Inflater client;
        // No frame here exceeds 64 x 64, so the whole of it is one tile and one subencoding is
        // expected.
        const Rect rect{0, 0, c.frame.height, c.frame.width};
        const DecodedTiles tiles = encodeAndRead(encoder, buffer, client, c.frame, rect);
        EXPECT_EQ(tiles.subencodings, std::vector<int>{c.subencoding});
    }
}

TEST(ZRLEEncoderTest, LongRunsCodeTheirLengthInBytesOf255AndARemainder)
{
    struct Case
    {
        int32_t run;
        Bytes lengthBytes;
    };
    Bytes longest(14, 255); // 3,715 = 14 x 255 + 145
    longest.push_back(145);
    // The bytes hold the run minus 1: 255 is sent as 254, 256 as 255, 0 and 300 as 255, 44. The
    // last case leaves 19 x 20 = 380 pixels, just enough for each of the other 19 colours to
    // appear once.
    const Case cases[] = {
        {255, {254}}, {256, {255, 0}}, {300, {255, 44}}, {4096 - 19 * 20, longest}};
    for (const Case& c : cases) {
        SCOPED_TRACE("a run of " + std::to_string(c.run));
        // The long run first, then 19 colours in runs of 20: palette run-lengths.
        const Image frame = craftedTile(64, 64, [&](int i) {
            return i < c.run ? colourNumber(0) : colourNumber(1 + (i - c.run) / 20 % 19);
        });
        RecordingBuffer buffer;
        ZRLEEncoder encoder(&buffer, kFrameFormat, nullptr);
        Inflater client;
        ASSERT_TRUE(encoder.encode(Rect{0, 0, 64, 64}, &frame));
        Bytes inflated;
        ASSERT_TRUE(client.inflateBlock(block(buffer.take(), ILink::BigEndian), inflated));
        // The palette has 20 colours in every case, which fixes where the first run starts: after
        // the subencoding byte and 20 cpixels of 3 bytes, at 61.
        ASSERT_EQ(inflated[0], 128 + 20);
        // The long run's colour has the most pixels, so index 0.
        const size_t runAt = 1 + 20 * 3;
        ASSERT_GT(inflated.size(), runAt + c.lengthBytes.size());
        // Index 0 with the run bit set. Even in the shortest case the long run's 255 pixels
        // outnumber any other colour, which gets at most 11 runs of 20 = 220.
        EXPECT_EQ(inflated[runAt], 0x80);
        const auto lengthAt = inflated.begin() + runAt + 1;
        EXPECT_EQ(Bytes(lengthAt, lengthAt + long(c.lengthBytes.size())), c.lengthBytes);
        const DecodedTiles tiles = decodeTiles(inflated, 64, 64, {4, 3, 0});
        EXPECT_EQ(tiles.error, "");
        EXPECT_EQ(maskedColours(tiles.pixels, kFrameFormat),
                  expectedColours(encoder, frame, Rect{0, 0, 64, 64}));
    }
}

TEST(ZRLEEncoderTest, TilesRunRowByRowWithNarrowerAndShorterOnesAtTheEdges)
{
    // Each tile flat in its own colour, so each is one solid cpixel.
    const Image frame = craftedTile(130, 70, [](int i) {
        // The column is 0 to 2 and the row 0 or 1, so column + 3 x row gives the six tiles the
        // colours 0 to 5. The tiles are 64, 64 and 2 wide, and 64 and 6 high.
        return colourNumber(i % 130 / 64 + 3 * (i / 130 / 64));
    });
    RecordingBuffer buffer(ILink::LittleEndian);
    ZRLEEncoder encoder(&buffer, kFrameFormat, nullptr);
    Inflater client;
    const DecodedTiles tiles = encodeAndRead(encoder, buffer, client, frame, {0, 0, 70, 130});
    EXPECT_EQ(tiles.subencodings, std::vector<int>(6, 1));
    // And a rectangle away from the origin cuts its tiles from its own corner.
    const DecodedTiles inner = encodeAndRead(encoder, buffer, client, frame, {5, 3, 70, 103});
    // 65 rows by 100 columns are cut from the rectangle's corner into heights 64 and 1 and widths
    // 64 and 36. Cuts on the frame's own grid would give a different set of tiles.
    EXPECT_EQ(inner.subencodings.size(), 4u);
}

TEST(ZRLEEncoderTest, CpixelsKeepEveryColourBit)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        int size;
        int offset;
    };
    // In the formats spelled out here, the cpixel is the shortest run of stored bytes that holds
    // all colour bits. For 555 from bit 12 the colour fills bits 12 to 26, which touch bytes 1 to
    // 3, hence size 3 at offset 1. Big-endian storage mirrors the position: grey at shift 16 moves
    // from offset 2 to offset 1.
    const Case cases[] = {
        {"BGRX", kFrameFormat, 3, 0},
        {"RGBX big-endian: the last three bytes", kRgbxBig, 3, 1},
        {"BGRX big-endian: the last three bytes", kBgrxBig, 3, 1},
        {"colour in the top three bytes", {32, 24, 0, 1, 255, 255, 255, 24, 16, 8, {}}, 3, 1},
        {"colour in the top three bytes, big-endian",
         {32, 24, 1, 1, 255, 255, 255, 24, 16, 8, {}}, 3, 0},
        {"colour in the top and bottom bytes", {32, 32, 0, 1, 255, 255, 65535, 24, 16, 0, {}}, 4,
         0},
        {"RGB565", kRgb565, 2, 0},
        {"RGB555 big-endian", kRgb555Big, 2, 0},
        {"BGR233", kBgr233, 1, 0},
        {"24-bit", kRgb24, 3, 0},
        {"565 in 32 bits", {32, 16, 0, 1, 31, 63, 31, 11, 5, 0, {}}, 2, 0},
        {"332 in 16 bits", {16, 8, 0, 1, 7, 7, 3, 5, 2, 0, {}}, 1, 0},
        // The cases the low bytes alone would lose.
        {"grey at shift 16 in 32 bits", {32, 8, 0, 1, 255, 0, 0, 16, 0, 0, {}}, 1, 2},
        {"grey at shift 16 in 32 bits, big-endian", {32, 8, 1, 1, 255, 0, 0, 16, 0, 0, {}}, 1,
         1},
        {"332 in the high byte of 16 bits", {16, 8, 0, 1, 7, 7, 3, 13, 10, 8, {}}, 1, 1},
        {"332 in the high byte of 16 bits, big-endian", {16, 8, 1, 1, 7, 7, 3, 13, 10, 8, {}}, 1,
         0},
        {"444 across the middle of 32 bits", {32, 12, 0, 1, 15, 15, 15, 20, 12, 4, {}}, 3, 0},
        {"555 from bit 12 in 32 bits", {32, 15, 0, 1, 31, 31, 31, 22, 17, 12, {}}, 3, 1},
    };
    const Image busy = busyFrame(150, 90);
    const Image noise = noiseFrame(150, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer buffer;
        ZRLEEncoder encoder(&buffer, c.format, nullptr);
        // Called directly so that the layout can be checked before anything is encoded.
        encoder.chooseCpixel();
        EXPECT_EQ(encoder.chosenCpixelSize(), c.size);
        EXPECT_EQ(encoder.chosenCpixelOffset(), c.offset);
        Inflater client;
        // Both frames go through one encoder and therefore one Inflater, the second block
        // continuing the first.
        for (const Image* frame : {&busy, &noise}) {
            const Rect rect{3, 1, 90, 150};
            const DecodedTiles tiles = encodeAndRead(encoder, buffer, client, *frame, rect);
            // Guards against an empty success: if the translated image itself held hardly any
            // colours, both sides of encodeAndRead's comparison would still agree.
            std::set<Bytes> colours;
            const size_t bytes = size_t(c.format.bpp / 8);
            for (size_t at = 0; at < tiles.pixels.size(); at += bytes)
                colours.insert(Bytes(tiles.pixels.begin() + long(at),
                                     tiles.pixels.begin() + long(at + bytes)));
            EXPECT_GT(colours.size(), 3u) << "the colours were lost";
        }
    }
}

// Neither size is a multiple of 64: 203 = 3 x 64 + 11 and 141 = 2 x 64 + 13, so full frames
// include narrow and short edge tiles.
constexpr int32_t kZrleWidth = 203;
constexpr int32_t kZrleHeight = 141;

TEST(ZRLEEncoderTest, LibvncclientDecodesManyRectanglesAndUpdatesOnOneStream)
{
    std::vector<DecodedUpdate> updates = variedUpdates(kZrleWidth, kZrleHeight);
    // Placed after three other updates, so it is decoded on a stream that already has history. i /
    // 300 % 40 gives 40 colours in runs of 300 pixels, counted across rows.
    updates.insert(updates.begin() + 3,
                   {"crafted runs and palettes",
                    craftedTile(kZrleWidth, kZrleHeight, [](int i) { return colourNumber(i / 300 % 40); }),
                    {{0, 0, kZrleHeight, kZrleWidth}}});
    for (const NamedClientFormat& format : kDecodableClientFormats) {
        // libvncclient shifts a big-endian 32-bit format's 3-byte cpixels the wrong way, so
        // no cpixel could show right there; those formats are read back in this test's own
        // decoder instead (CpixelsKeepEveryColourBit).
        if (format.format.bpp == 32 && format.format.bigEndian != 0)
            continue;
        SCOPED_TRACE(format.name);
        // One harness takes the whole list for a format, which keeps all its updates on a single
        // stream; the next format starts with a new one.
        DecodingHarness harness(format.format, ZRLEEncoder::kEncoding);
        expectDecodedInTurn(harness, updates);
    }
}

TEST(ZRLEEncoderTest, AStreamThatCannotBeCreatedFailsTheRectangleWritingNothingAndIsTriedAgain)
{
    const Image frame = busyFrame(100, 70);
    const Rect rect{0, 0, 70, 100};
    RecordingBuffer buffer;
    ZRLEEncoder encoder(&buffer, kFrameFormat, nullptr);
    expectRefusedStreamFailsEachRectangle(encoder, encoder.deflateStream(), buffer, frame, rect);

    // Nothing reached the client, so the stream created now starts the client's afresh.
    Inflater client;
    // A new Inflater can read this block only if the encoder's stream starts here too. The second
    // rectangle then shows that the stream carries on normally.
    encodeAndRead(encoder, buffer, client, frame, rect);
    encodeAndRead(encoder, buffer, client, frame, {10, 20, 60, 90});
}

TEST(ZRLEEncoderTest, AWarmEncoderAllocatesNothing)
{
    const Image frame = busyFrame(320, 240);
    const Image noise = noiseFrame(320, 240);
    const Image runs = craftedTile(320, 240, [](int i) { return colourNumber(i / 90 % 60); });
    for (const PixelFormat& format : {kFrameFormat, kRgb565}) {
        // Discards the output, so that storing it does not count among the allocations.
        DiscardingBuffer buffer;
        ZRLEEncoder encoder(&buffer, format, nullptr);
        // Varied content, noise and runs make the tiles take different codings, and the small
        // rectangle follows large ones, so working storage has to cope with changing sizes.
        const auto encodeFrame = [&] {
            EXPECT_TRUE(encoder.encode(Rect{0, 0, 240, 320}, &frame));
            EXPECT_TRUE(encoder.encode(Rect{0, 0, 240, 320}, &noise));
            EXPECT_TRUE(encoder.encode(Rect{0, 0, 240, 320}, &runs));
            EXPECT_TRUE(encoder.encode(Rect{10, 10, 20, 20}, &frame));
        };
        // Two full passes let the working storage reach its final size before counting begins. The
        // counted pass repeats exactly the same rectangles.
        encodeFrame();
        encodeFrame();
        EXPECT_EQ(allocationsDuring(encodeFrame), 0);
    }
}

} // namespace
} // namespace Vonari
