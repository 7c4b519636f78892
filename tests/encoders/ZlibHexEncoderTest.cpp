/*
 * Writes Hextile-like tiles by hand, plain and deflated, to prove a test decoder, then uses that
 * decoder to judge the encoder's output against the source frame. Raw pixels and Hextile data are
 * deflated on two separate streams that last for a whole connection, while background and
 * foreground colours carry from tile to tile within one rectangle only. Payloads therefore have to
 * be decoded in the order they were written, by one decoder. Its tally of tile kinds shows which
 * forms were really met, and the last test makes deflate fail and recover in mid-connection.
 */
#include "support/PixelMismatch.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/TileBytes.h"
#include "support/ZlibHexDecoder.h"

#include "encoders/DeflateStream.h"
#include "encoders/ZlibHexEncoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace Vonari {
namespace {


// These make up the byte in front of a tile. The raw bit stands alone, and so does kZlibRawByte;
// the other Hextile bits can be combined, and kZlibHexBit is added to them when a length and a
// deflated block follow.
constexpr uint8_t kRawBit = 1;
constexpr uint8_t kBackgroundBit = 2;
constexpr uint8_t kForegroundBit = 4;
constexpr uint8_t kSubrectsBit = 8;
constexpr uint8_t kColouredBit = 16;
constexpr uint8_t kZlibRawByte = 0x20;
constexpr uint8_t kZlibHexBit = 0x40;

// The zeros matter: frames are compared byte by byte, including the parts that no rectangle
// touched.
Image blankImage(int32_t width, int32_t height, const PixelFormat& format)
{
    Image image;
    image.allocate(width, height, format);
    std::fill(image.data(), image.data() + image.byteCount(), uint8_t(0));
    return image;
}

bool sameBytes(const Image& a, const Image& b)
{
    // The sizes are compared first, because std::equal is given only the start of b and would run
    // past its end if b were shorter.
    return a.byteCount() == b.byteCount() && std::equal(a.data(), a.data() + a.byteCount(), b.data());
}

// Writes tiles by hand in each of the four forms, the compressed ones on two streams that
// last from one payload to the next.
class PayloadWriter
{
public:
    explicit PayloadWriter(int byteOrder) : byteOrder(byteOrder) {}

    void compressedRaw(const Bytes& pixels)
    {
        put({kZlibRawByte});
        compressed(rawStream, pixels);
    }
    void raw(const Bytes& pixels) { put(join({{kRawBit}, pixels})); }
    void compressedHextile(uint8_t subencoding, const Bytes& data)
    {
        put({uint8_t(subencoding | kZlibHexBit)});
        compressed(hextileStream, data);
    }
    void plainHextile(uint8_t subencoding, const Bytes& data)
    {
        put(join({{subencoding}, data}));
    }
    void put(const Bytes& bytes) { payload.insert(payload.end(), bytes.begin(), bytes.end()); }

    // Hands over what was written and starts the next payload empty. The two streams stay as they
    // are, so compressed tiles of the next payload depend on this one.
    Bytes take() { return std::exchange(payload, {}); }

private:
    // Empty data makes an empty block, which inflates to nothing.
    void compressed(DeflateStream& stream, const Bytes& data)
    {
        Bytes block;
        if (!data.empty()) {
            EXPECT_TRUE(stream.compress(data.data(), data.size()));
            block.assign(stream.output().begin(), stream.output().end());
        }
        // The length has 16 bits, so a block has to stay below 65536 bytes; a tile holds at most
        // 16 x 16 x 4 = 1024 before deflating. A length of 300, 0x012C, goes out as 01 2C in
        // big-endian order and 2C 01 in little-endian.
        const uint8_t high = uint8_t(block.size() >> 8);
        const uint8_t low = uint8_t(block.size());
        put(byteOrder == ILink::BigEndian ? Bytes{high, low} : Bytes{low, high});
        put(block);
    }

    const int byteOrder;
    DeflateStream rawStream;
    DeflateStream hextileStream;
    Bytes payload;
};

// A client format for each pixel size, for the hand-built tiles.
constexpr PixelFormat kFormatOfSize[] = {kBgr233, kRgb565, kRgb24, kFrameFormat};

// Paints the expected picture, as independently of the decoder as a fill can be.
void paint(Image& image, const Rect& rect, const Bytes& colour)
{
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // The length of colour serves as the pixel size, so it has to match the image's format or
        // the pixels land in the wrong columns.
        for (int32_t x = rect.left; x < rect.right; ++x)
            std::copy(colour.begin(), colour.end(),
                      image.data() + image.stride() * size_t(y) + size_t(x) * colour.size());
    }
}

Bytes tileBytes(const Image& image, const Rect& tile)
{
    Bytes bytes;
    const size_t size = size_t(image.bytesPerPixel());
    for (int32_t y = tile.top; y < tile.bottom; ++y) {
        const uint8_t* row = image.data() + image.stride() * size_t(y);
        bytes.insert(bytes.end(), row + size_t(tile.left) * size, row + size_t(tile.right) * size);
    }
    return bytes;
}

// Zero outside the rectangle, as a fresh frame is where the decoder did not draw.
void keepOnly(Image& image, const Rect& rect)
{
    Image kept = blankImage(image.width, image.height, image.format);
    kept.copyRect(&image, rect.left, rect.top, rect);
    image = std::move(kept);
}

// 40 x 20 makes three tiles across, the last 8 wide, and two down, the lower ones 4 high: six
// tiles in all.
constexpr int32_t kHandWidth = 40;
constexpr int32_t kHandHeight = 20;

// One rectangle of a hand-built update and the frame it should leave in a blank one.
struct HandBuilt
{
    Rect rect;
    Bytes payload;
    Image expected;
};

// Two rectangles on the same streams, in pixels of the given size. The first has every tile
// kind, edge tiles 8 wide and 4 high among them; the second, off the origin, goes on with both
// streams where the first left them.
std::vector<HandBuilt> handBuiltUpdates(int pixelBytes, int byteOrder)
{
    const PixelFormat& format = kFormatOfSize[pixelBytes - 1];
    // The twelve bytes of the three colours all differ, so a swapped colour shows in the picture
    // at each pixel size.
    const Bytes a = px(0x44332211, pixelBytes);
    const Bytes b = px(0x88776655, pixelBytes);
    const Bytes c = px(0xCCBBAA99, pixelBytes);
    PayloadWriter writer(byteOrder);
    std::vector<HandBuilt> updates;

    HandBuilt first{{0, 0, kHandHeight, kHandWidth}, {}, blankImage(kHandWidth, kHandHeight, format)};
    Image& one = first.expected;
    // Noise covers the whole picture first. The tiles sent as raw pixels keep it, and the others
    // are painted over in step with the payload written for them.
    fillNoise(one.data(), one.byteCount(), 7);
    // Tiles, top left bottom right: a 16 x 16 row, then a 16 x 4 one.
    writer.compressedRaw(tileBytes(one, {0, 0, 16, 16}));
    paint(one, {0, 16, 16, 32}, a);
    // A subrectangle is two bytes: x and y within the tile, then width and height less one. This
    // one starts at x 17 - 16 = 1, y 2 and is 3 x 3, hence 0x12, 0x22; the next starts at x 10, is
    // 6 wide and 16 high, hence 0xA0, 0x5F.
    paint(one, {2, 17, 5, 20}, b);
    paint(one, {0, 26, 16, 32}, b);
    writer.compressedHextile(kBackgroundBit | kForegroundBit | kSubrectsBit,
                             join({a, b, {2, 0x12, 0x22, 0xA0, 0x5F}}));
    paint(one, {0, 32, 16, 40}, a);
    // The bottom right pixel of a tile 8 wide: x 7, y 15, size 1 x 1, hence 0x7F, 0x00.
    paint(one, {15, 39, 16, 40}, b);
    writer.plainHextile(kSubrectsBit, {1, 0x7F, 0x00}); // both colours from the tile before
    writer.raw(tileBytes(one, {16, 0, 20, 16}));
    paint(one, {16, 16, 20, 32}, c);
    // With the coloured bit each subrectangle brings its own colour in front: a over the full top
    // row is 0x00, 0xF0, and b at x 5, y 2, sized 2 x 2, is 0x52, 0x11.
    paint(one, {16, 16, 17, 32}, a);
    paint(one, {18, 21, 20, 23}, b);
    writer.plainHextile(kBackgroundBit | kSubrectsBit | kColouredBit,
                        join({c, {2}, a, {0x00, 0xF0}, b, {0x52, 0x11}}));
    paint(one, {16, 32, 20, 40}, c);
    writer.compressedHextile(0, {}); // the background from the tile before, and nothing more
    first.payload = writer.take();
    updates.push_back(std::move(first));

    // 18 x 17: tiles of 16 x 16, 2 x 16, 16 x 1 and 2 x 1.
    const Rect rect{2, 6, 19, 24};
    HandBuilt second{rect, {}, blankImage(kHandWidth, kHandHeight, format)};
    Image& two = second.expected;
    fillNoise(two.data(), two.byteCount(), 8);
    writer.compressedRaw(tileBytes(two, {2, 6, 18, 22}));
    paint(two, {2, 22, 18, 24}, b);
    // Positions count from the tile's corner, not the frame's: x is 23 - 22 = 1 and y is 5 - 2 =
    // 3, and 1 wide by 2 high completes 0x13, 0x01.
    paint(two, {5, 23, 7, 24}, c);
    writer.compressedHextile(kBackgroundBit | kForegroundBit | kSubrectsBit,
                             join({b, c, {1, 0x13, 0x01}}));
    paint(two, {18, 6, 19, 22}, c);
    // One subrectangle, 16 x 1, covers this whole tile, so the picture shows the carried
    // foreground c and nothing of the carried background b.
    writer.compressedHextile(kSubrectsBit, {1, 0x00, 0xF0});
    writer.raw(tileBytes(two, {18, 22, 19, 24}));
    // The noise went over the whole frame, but the decoder draws inside the rectangle only.
    keepOnly(two, rect);
    second.payload = writer.take();
    updates.push_back(std::move(second));
    return updates;
}

TEST(ZlibHexDecoderTest, DrawsEveryTileKindOfHandBuiltPayloadsOnStreamsThatLast)
{
    // The counts cover both updates, 6 + 4 = 10 tiles. carriedColour counts tiles, not colours:
    // the third and sixth tiles of the first update and the third of the second make 3, though two
    // of them carry both colours.
    ZlibHexDecoder::Tally expectedTally;
    expectedTally.compressedRaw = 2;
    expectedTally.raw = 2;
    expectedTally.compressedHextile = 4;
    expectedTally.plainHextile = 2;
    expectedTally.solid = 1;
    expectedTally.carriedColour = 3;
    for (int pixelBytes = 1; pixelBytes <= 4; ++pixelBytes) {
        for (const int order : {int(ILink::BigEndian), int(ILink::LittleEndian)}) {
            SCOPED_TRACE(std::to_string(pixelBytes) + " bytes a pixel, "
                         + (order == ILink::BigEndian ? "big" : "little") + "-endian lengths");
            // One decoder reads both updates, as the second goes on with the streams of the first.
            // The frame below is new each time, so that earlier pixels cannot stand in for undrawn
            // ones.
            ZlibHexDecoder decoder(order);
            for (const HandBuilt& update : handBuiltUpdates(pixelBytes, order)) {
                Image frame = blankImage(kHandWidth, kHandHeight, update.expected.format);
                ASSERT_TRUE(decoder.decode(update.payload, update.rect, frame));
                EXPECT_TRUE(sameBytes(frame, update.expected));
            }
            EXPECT_EQ(decoder.tally(), expectedTally);
        }
    }
}

TEST(ZlibHexDecoderTest, ALaterRectangleNeedsTheStreamsOfTheEarlierOnes)
{
    const std::vector<HandBuilt> updates = handBuiltUpdates(4, ILink::BigEndian);
    ZlibHexDecoder fresh(ILink::BigEndian);
    Image frame = blankImage(kHandWidth, kHandHeight, kFrameFormat);
    EXPECT_FALSE(fresh.decode(updates[1].payload, updates[1].rect, frame));
}

TEST(ZlibHexDecoderTest, RejectsEveryTruncationAndATrailingByte)
{
    const HandBuilt update = handBuiltUpdates(3, ILink::LittleEndian)[0];
    Image frame = blankImage(kHandWidth, kHandHeight, update.expected.format);
    for (size_t length = 0; length < update.payload.size(); ++length) {
        // Each length gets a new decoder, since a failed attempt may have moved the streams on.
        // The last tile is three bytes, 0x40 and a zero length, so even a cut of one byte leaves a
        // tile incomplete.
        ZlibHexDecoder decoder(ILink::LittleEndian);
        EXPECT_FALSE(decoder.decode(std::span(update.payload).first(length), update.rect, frame))
            << "cut to " << length << " of " << update.payload.size() << " bytes";
    }
    Bytes longer = update.payload;
    longer.push_back(0);
    ZlibHexDecoder decoder(ILink::LittleEndian);
    EXPECT_FALSE(decoder.decode(longer, update.rect, frame));
}

TEST(ZlibHexDecoderTest, RejectsMalformedTiles)
{
    struct Case
    {
        const char* name;
        Rect rect;
        std::function<void(PayloadWriter&)> write;
        // Only the case about byte order sets this. The decoder below reads big-endian, so a
        // length of 20, written as 14 00, would be taken for 5120.
        int writerOrder = ILink::BigEndian;
    };
    const Bytes a = px(0x00102030, 4);
    const Bytes b = px(0x00A0B0C0, 4);
    const Bytes fullTile(16 * 16 * 4, 7);
    const Case cases[] = {
        {"a compressed raw tile a byte short", {0, 0, 16, 16},
         [&](PayloadWriter& w) { w.compressedRaw(Bytes(fullTile.size() - 1, 7)); }},
        {"a compressed raw tile a byte long", {0, 0, 16, 16},
         [&](PayloadWriter& w) { w.compressedRaw(join({fullTile, {7}})); }},
        {"lengths in the other byte order", {0, 0, 16, 16},
         [&](PayloadWriter& w) { w.compressedRaw(fullTile); }, ILink::LittleEndian},
        {"a block that is no deflate data", {0, 0, 16, 16},
         [](PayloadWriter& w) { w.put({kZlibRawByte, 0, 4, 1, 2, 3, 4}); }},
        {"a Hextile block with a byte left over", {0, 0, 16, 16},
         [&](PayloadWriter& w) { w.compressedHextile(kBackgroundBit, join({a, {0}})); }},
        {"a subrectangle past the right edge", {0, 0, 16, 16},
         [&](PayloadWriter& w) {
             // 0xF0 puts the subrectangle at x 15, and 0x10 makes it 2 wide, so it would end at 17
             // in a tile of 16.
             w.plainHextile(kBackgroundBit | kForegroundBit | kSubrectsBit,
                            join({a, b, {1, 0xF0, 0x10}}));
         }},
        {"a subrectangle past the bottom of an edge tile", {0, 0, 4, 16},
         [&](PayloadWriter& w) {
             // The tile is only 4 high: 0x03 starts at y 3 and 0x01 makes it 2 high, which would
             // end at 5.
             w.compressedHextile(kBackgroundBit | kForegroundBit | kSubrectsBit,
                                 join({a, b, {1, 0x03, 0x01}}));
         }},
        {"a background no tile gave", {0, 0, 16, 16},
         [](PayloadWriter& w) { w.plainHextile(0, {}); }},
        {"a foreground forgotten after a raw tile", {0, 0, 16, 48},
         [&](PayloadWriter& w) {
             w.plainHextile(kBackgroundBit | kForegroundBit, join({a, b}));
             w.raw(fullTile);
             w.plainHextile(kBackgroundBit | kSubrectsBit, join({a, {1, 0x00, 0x00}}));
         }},
        {"a background forgotten after a compressed raw tile", {0, 0, 16, 48},
         [&](PayloadWriter& w) {
             w.plainHextile(kBackgroundBit, a);
             w.compressedRaw(fullTile);
             w.compressedHextile(0, {});
         }},
        {"an unknown subencoding bit", {0, 0, 16, 16},
         [&](PayloadWriter& w) { w.plainHextile(0x80 | kBackgroundBit, a); }},
        {"a raw tile with Hextile bits", {0, 0, 16, 16},
         [&](PayloadWriter& w) { w.put(join({{kRawBit | kBackgroundBit}, fullTile})); }},
        {"a rectangle reaching outside the frame", {0, 32, 16, 48},
         [&](PayloadWriter& w) { w.plainHextile(kBackgroundBit, a); }},
        {"an empty rectangle", {0, 0, 0, 16}, [](PayloadWriter&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PayloadWriter writer(c.writerOrder);
        c.write(writer);
        const Bytes payload = writer.take();
        ZlibHexDecoder decoder(ILink::BigEndian);
        Image frame = blankImage(kHandWidth, kHandHeight, kFrameFormat);
        EXPECT_FALSE(decoder.decode(payload, c.rect, frame));
    }
}

TEST(ZlibHexDecoderTest, ColoursDoNotCarryFromOneRectangleToTheNext)
{
    PayloadWriter writer(ILink::BigEndian);
    writer.plainHextile(kBackgroundBit | kForegroundBit, join({px(1, 4), px(2, 4)}));
    const Bytes first = writer.take();
    // This tile needs both colours and names neither. Both payloads are plain, so the refusal
    // cannot come from the deflate streams.
    writer.plainHextile(kSubrectsBit, {1, 0x00, 0x00});
    const Bytes second = writer.take();
    ZlibHexDecoder decoder(ILink::BigEndian);
    Image frame = blankImage(kHandWidth, kHandHeight, kFrameFormat);
    ASSERT_TRUE(decoder.decode(first, {0, 0, 16, 16}, frame));
    EXPECT_FALSE(decoder.decode(second, {0, 16, 16, 32}, frame));
}

// The encoder's output against the source, through the decoder above.

constexpr int32_t kZlibHexWidth = 203;
constexpr int32_t kZlibHexHeight = 141;

struct Update
{
    const char* name;
    Image frame;
    std::vector<Rect> rects; // top, left, bottom, right
};

// Updates whose tiles are solid, mono with colours carried from tile to tile, coloured and
// incompressible, with edge tiles 11 wide and 13 high.
std::vector<Update> updates()
{
    Image marks = sparseMarksFrame(kZlibHexWidth, kZlibHexHeight, 300);
    // The order counts: the deflate failure test takes the first two updates for its failing half
    // and begins the working half at the second.
    std::vector<Update> all;
    all.push_back({"busy, whole", busyFrame(kZlibHexWidth, kZlibHexHeight), {{0, 0, kZlibHexHeight, kZlibHexWidth}}});
    all.push_back({"noise, odd rectangles",
                   noiseFrame(kZlibHexWidth, kZlibHexHeight),
                   {{0, 0, 1, 1},
                    {0, kZlibHexWidth - 1, kZlibHexHeight, kZlibHexWidth},
                    {kZlibHexHeight - 1, 1, kZlibHexHeight, kZlibHexWidth - 1},
                    {5, 3, 5 + 37, 3 + 129},
                    {70, 140, 73, 197}}});
    all.push_back({"sparse marks, whole", std::move(marks), {{0, 0, kZlibHexHeight, kZlibHexWidth}}});
    all.push_back({"busy again, in bands",
                   busyFrame(kZlibHexWidth, kZlibHexHeight),
                   {{0, 0, 40, kZlibHexWidth}, {40, 0, 100, kZlibHexWidth}, {100, 0, kZlibHexHeight, kZlibHexWidth}}});
    return all;
}

// Where the decoded frame differs from the source; a frame-format client gets the source's own
// bytes, the fourth of each pixel included.
std::string mismatch(const Image& decoded, const Image& source, const std::vector<Rect>& rects)
{
    if (!decoded.hasFormat(kFrameFormat))
        return firstPixelMismatch(decoded, source, rects);
    // The expected picture starts blank and takes only the rectangles, so a pixel drawn outside
    // them also counts as a difference.
    Image expected = blankImage(source.width, source.height, kFrameFormat);
    for (const Rect& rect : rects)
        expected.copyRect(&source, rect.left, rect.top, rect);
    return sameBytes(decoded, expected) ? "" : "the bytes differ from the source's";
}

// Sends the update rectangle by rectangle, piece by piece, and decodes every piece into a
// blank frame; says where that frame differs from the source, or why it could not be made.
std::string roundTrip(ZlibHexEncoder& encoder, RecordingBuffer& buffer, ZlibHexDecoder& decoder,
                      const Update& update)
{
    Image decoded = blankImage(kZlibHexWidth, kZlibHexHeight, encoder.clientFormat);
    std::vector<Rect> pieces;
    for (const Rect& rect : update.rects) {
        pieces.clear();
        // The encoder's own split decides the pieces. Each is encoded and decoded before the next,
        // because the streams need them in turn.
        encoder.splitRect(rect, pieces);
        for (const Rect& piece : pieces) {
            if (!encoder.encode(piece, &update.frame))
                return "the encoder refused a piece";
            if (!decoder.decode(buffer.take(), piece, decoded))
                return "a piece did not decode";
        }
    }
    return mismatch(decoded, update.frame, update.rects);
}

TEST(ZlibHexEncoderTest, EveryTileDecodesToTheSourceAcrossUpdatesOnOneConnection)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        int byteOrder;
    };
    const Case cases[] = {
        {"BGRX, big-endian lengths", kFrameFormat, ILink::BigEndian},
        {"BGRX, little-endian lengths", kFrameFormat, ILink::LittleEndian},
        {"RGB24", kRgb24, ILink::LittleEndian},
        {"RGB565 big-endian", kRgb565Big, ILink::BigEndian},
        {"RGB555", kRgb555, ILink::LittleEndian},
        {"BGR233", kBgr233, ILink::BigEndian},
    };
    const std::vector<Update> all = updates();
    for (const Case& c : cases) {
        RecordingBuffer buffer(c.byteOrder);
        // Encoder and decoder live for the whole case, so the updates run on the same streams;
        // only the decoded frame is new for each update.
        ZlibHexEncoder encoder(&buffer, c.format, nullptr);
        ZlibHexDecoder decoder(c.byteOrder);
        for (const Update& update : all) {
            SCOPED_TRACE(std::string(c.name) + ", " + update.name);
            EXPECT_EQ(roundTrip(encoder, buffer, decoder, update), "");
        }
        SCOPED_TRACE(c.name);
        const ZlibHexDecoder::Tally& tally = decoder.tally();
        // A right picture alone would not show which forms were used. tally.raw is left out, as
        // plain raw tiles go out only while deflate fails.
        EXPECT_GT(tally.compressedRaw, 0);
        EXPECT_GT(tally.compressedHextile, 0);
        EXPECT_GT(tally.plainHextile, 0);
        EXPECT_GT(tally.solid, 0);
        EXPECT_GT(tally.carriedColour, 0);
    }
}

// zlib takes a null answer from its allocator as out of memory, so a stream set up with this
// cannot be created.
voidpf refuseMemory(voidpf, uInt, uInt)
{
    return nullptr;
}

void releaseNothing(voidpf, voidpf) {}

TEST(ZlibHexEncoderTest, TilesGoOutPlainWhileDeflateFailsAndCompressedOnceItWorks)
{
    // Plain raw tiles go out only then: a working stream compresses every raw tile.
    RecordingBuffer buffer;
    ZlibHexEncoder encoder(&buffer, kRgb565, nullptr);
    ZlibHexDecoder decoder(ILink::BigEndian);
    const std::vector<Update> all = updates();
    // Both streams get the refusing allocator before the first tile goes out, so that no
    // compressed block reaches the decoder in the failing half.
    for (const int index : {ZlibHexEncoder::kRawStream, ZlibHexEncoder::kTileStream})
        encoder.deflateStream(index).useAllocator(refuseMemory, releaseNothing, nullptr);
    for (const Update& update : std::span(all).first(2)) {
        SCOPED_TRACE(std::string("failing, ") + update.name);
        EXPECT_EQ(roundTrip(encoder, buffer, decoder, update), "");
    }
    EXPECT_EQ(decoder.tally().compressedRaw, 0);
    EXPECT_EQ(decoder.tally().compressedHextile, 0);
    EXPECT_GT(decoder.tally().raw, 0);

    // With null functions zlib uses its own allocator again. The decoder has seen no compressed
    // block yet, so its inflaters are still at the beginning, where the encoder's new streams
    // start too.
    for (const int index : {ZlibHexEncoder::kRawStream, ZlibHexEncoder::kTileStream})
        encoder.deflateStream(index).useAllocator(nullptr, nullptr, nullptr);
    // From the noise on again, which has tiles for both streams.
    for (const Update& update : std::span(all).subspan(1)) {
        SCOPED_TRACE(std::string("working, ") + update.name);
        EXPECT_EQ(roundTrip(encoder, buffer, decoder, update), "");
    }
    // The tally runs on from the failing half, where both counts were 0, so the compressed tiles
    // counted here came after the change.
    EXPECT_GT(decoder.tally().compressedRaw, 0);
    EXPECT_GT(decoder.tally().compressedHextile, 0);
}

} // namespace
} // namespace Vonari
