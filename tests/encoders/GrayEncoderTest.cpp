/*
 * Tests the grey tile encoder together with a decoder that plays the client. encodeTileSet turns
 * each tile into a solid level, a lossless tile, a difference or a JPEG, and records in a
 * GrayModel which levels the client now holds exactly. A difference needs every pixel of its tile
 * to be known, so the order of tiles, copies and resets matters: the frame, the model and the
 * client have to go through the same steps. Further tests cover checksums, statistics, failed
 * sets, and encode, which sends a single JPEG.
 */
#include "support/GreyTileDecoder.h"
#include "support/JpegDecoder.h"
#include "support/LogCapture.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "base/Clock.h"
#include "encoders/EncoderSet.h"
#include "encoders/GrayEncoder.h"
#include "links/ILink.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// The statistics test indexes a four-entry array with the encoding minus kSolid, so these numbers
// have to stay consecutive and in this order.
constexpr int32_t kSolid = GreyTileDecoder::kSolid;
constexpr int32_t kLossless = GreyTileDecoder::kLossless;
constexpr int32_t kDelta = GreyTileDecoder::kDelta;
constexpr int32_t kJpeg = GreyTileDecoder::kJpeg;
// The grainy photograph's grey JPEG tiles measure 44 dB, 39.8 with a patch of noise on them.
constexpr double kJpegFloorDb = 36.0;

// Names a tile by column, row and size. The Rect {0, 256, 256, 512} reads "256,0 256x256", with
// the column first although Rect stores the row first.
std::string describe(const Rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width())
        + "x" + std::to_string(r.height());
}

// Height comes before width because Rect is top, left, bottom, right: a frame of 600 x 400 gives
// {0, 0, 400, 600}.
Rect wholeOf(const Image& frame)
{
    return {0, 0, frame.height, frame.width};
}

// Takes the column first, like the pixel helpers, and swaps the pair for the Rect. The picture has
// to fit inside the frame at that place.
void paste(Image& frame, const Image& picture, int32_t x, int32_t y)
{
    frame.copyRect(&picture, 0, 0, {y, x, y + picture.height, x + picture.width});
}

// A desktop of 600 x 400, six tiles: busy panels, a grainy photograph in the top middle tile
// and one flat panel in the bottom left tile.
Image desktop()
{
    // The tiles are cut at columns 256 and 512 and at row 256. Both pasted pictures fill one tile
    // exactly, so each of those tiles has a single kind of content and a predictable encoding.
    Image frame = busyFrame(600, 400);
    paste(frame, photoFrame(256, 256), 256, 0);
    paste(frame, flatFrame(256, 144, 0x505050), 0, 256);
    return frame;
}

// Every pixel's level and knowledge, to tell whether anything changed.
struct ModelSnapshot
{
    // Holds copies, since the encoder changes its model in place and a reference would change
    // along with it.
    int32_t width;
    int32_t height;
    std::vector<uint8_t> plane;
    std::vector<uint8_t> known;

    explicit ModelSnapshot(const GrayModel& model)
        : width(model.width)
        , height(model.height)
        , plane(model.plane)
        , known(model.known)
    {
    }
    // Compares size, levels and knowledge, including the levels of pixels that are not known.
    friend bool operator==(const ModelSnapshot&, const ModelSnapshot&) = default;
};

// Leaves out micros, which depends on the machine's speed. The statistics test compares the result
// with eight zeros, so a counter added here has to be added there.
std::vector<uint64_t> countersOf(const GrayStats& s)
{
    return {s.updates, s.tiles, s.solid, s.lossless, s.delta, s.jpeg, s.noReference, s.bytes};
}

// Keeps one encoder with its model through a test. send fills payloads, and expectTilesShown reads
// them afterwards by tile index, so it has to be given the same tiles before anything else is
// encoded.
class GrayEncoderTest : public testing::Test
{
protected:
    // Cuts damage the way the encoder does, appending to one list. {0, 0, 400, 600} becomes six
    // tiles, while the low strip {380, 0, 400, 600} stays whole.
    std::vector<Rect> tilesOf(const std::vector<Rect>& damage)
    {
        std::vector<Rect> tiles;
        for (const Rect& rect : damage)
            encoder.splitRect(rect, tiles);
        return tiles;
    }

    // Codes the tiles and draws every payload on the client; the encodings sent.
    std::vector<int32_t> send(const std::vector<Rect>& tiles, const Image& frame,
                              GreyTileDecoder& client)
    {
        std::vector<int32_t> encodings;
        EXPECT_TRUE(encoder.encodeTileSet(tiles, &frame, payloads));
        EXPECT_EQ(payloads.size(), tiles.size());
        // A wrong payload count is reported above without stopping the test, so the loop is
        // bounded by both sizes to keep from reading past either.
        for (size_t i = 0; i < payloads.size() && i < tiles.size(); ++i) {
            SCOPED_TRACE(describe(tiles[i]));
            encodings.push_back(payloads[i].encoding);
            // The client keeps its picture between calls. A difference is drawn on what earlier
            // tiles and copies left there, so skipping one of them would spoil later tiles.
            EXPECT_EQ(client.drawTile(tiles[i], payloads[i].encoding, payloads[i].bytes),
                      GreyTileVerdict::Drawn);
        }
        return encodings;
    }

    // Exact levels for every form but JPEG, whose tiles keep to the floor.
    void expectTilesShown(const std::vector<Rect>& tiles, const Image& frame,
                          const GreyTileDecoder& client)
    {
        for (size_t i = 0; i < tiles.size() && i < payloads.size(); ++i) {
            SCOPED_TRACE(describe(tiles[i]));
            const std::vector<uint8_t> shown = client.levelsOf(tiles[i]);
            const std::vector<uint8_t> wanted = frameLevels(frame, tiles[i]);
            if (payloads[i].encoding == kJpeg)
                EXPECT_GE(levelPsnr(shown, wanted), kJpegFloorDb);
            else
                EXPECT_EQ(shown, wanted);
        }
    }

    // Wherever the model knows a level, the client shows it, and it is the frame's.
    void expectModelHeld(const Image& frame, const GreyTileDecoder& client)
    {
        const GrayModel& model = encoder.clientModel();
        // Sizes are asserted before the loop because one index serves the model and the frame, and
        // the same x and y are read from the client.
        ASSERT_EQ(model.width, client.width());
        ASSERT_EQ(model.height, client.height());
        const std::vector<uint8_t> levels = frameLevels(frame, wholeOf(frame));
        int wrong = 0;
        for (int32_t y = 0; y < model.height; ++y) {
            for (int32_t x = 0; x < model.width; ++x) {
                const size_t at = size_t(y) * size_t(model.width) + size_t(x);
                // The order of the conditions matters. Unknown pixels are skipped first, since
                // after a JPEG the client may differ there; the counter then goes up only on a
                // real mismatch, and the first five are printed while the total is still checked.
                if (model.known[at] != 0
                    && (model.plane[at] != client.level(x, y) || levels[at] != model.plane[at])
                    && ++wrong <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": model " << int(model.plane[at])
                                  << ", client " << int(client.level(x, y)) << ", frame "
                                  << int(levels[at]);
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    uint64_t noReference() const { return encoder.statistics().noReference; }

    // Must be declared before the encoder, which takes its address: members are built in this
    // order and destroyed in reverse.
    RecordingBuffer buffer;
    GrayEncoder encoder{&buffer, kGrey8, nullptr, 75, EncoderSettings{}, Clock::steady()};
    std::vector<Encoder::TilePayload> payloads;
};

TEST_F(GrayEncoderTest, AClientFollowingEveryUpdateHoldsWhatTheModelKnows)
{
    // The client copies what the server copies; the frame changes the same way.
    struct Copy
    {
        int32_t srcX, srcY;
        Rect destination;
    };
    // A step runs its copy first, then its change, then sends the damage. The encodings are
    // expected in the order in which the damage is split into tiles.
    struct Step
    {
        const char* name;
        std::function<void(Image&)> change;
        std::optional<Copy> copy;
        std::vector<Rect> damage;
        std::vector<int32_t> encodings;
    };
    // Captures by value because the returned function runs long after this call has ended.
    const auto setPixel = [](int32_t x, int32_t y, uint32_t bgrx) {
        return [=](Image& frame) { setFramePixel(frame, x, y, bgrx); };
    };
    // Each step builds on the model left by those before it. The moved window goes from column 20,
    // row 30 to column 36, row 70, inside a tile that is fully known, so its levels stay known and
    // one edited pixel costs just a difference. The photograph was sent as JPEG and is unknown, so
    // the noise patch on it goes lossless and the tile goes as JPEG again. The scroll lifts rows
    // 272 to 395 by 16, and the strip it leaves at the bottom is filled with one level.
    const Step kSteps[] = {
        {"the first frame", [](Image&) {}, std::nullopt, {{0, 0, 400, 600}},
         {kLossless, kJpeg, kLossless, kSolid, kLossless, kLossless}},
        {"a few pixels edited",
         [](Image& frame) {
             setFramePixel(frame, 3, 4, 0x000000);
             setFramePixel(frame, 100, 200, 0xFFFFFF);
             setFramePixel(frame, 255, 255, 0x123456);
         },
         std::nullopt, {{0, 0, 256, 256}}, {kDelta}},
        {"a window moved down and right, and edited where it landed",
         [](Image& frame) { setFramePixel(frame, 50, 80, 0x00FF00); },
         Copy{20, 30, {70, 36, 170, 236}}, {{0, 0, 256, 256}}, {kDelta}},
        {"noise on the photograph",
         [](Image& frame) { paste(frame, noiseFrame(48, 48), 300, 100); }, std::nullopt,
         {{100, 300, 148, 348}}, {kLossless}},
        {"a panel filled with another level",
         [](Image& frame) { paste(frame, flatFrame(256, 144, 0x909090), 0, 256); }, std::nullopt,
         {{256, 0, 400, 256}}, {kSolid}},
        {"one pixel of the photograph", setPixel(400, 200, 0x808080), std::nullopt,
         {{0, 256, 256, 512}}, {kJpeg}},
        {"the lower half scrolled up and its last rows filled",
         [](Image& frame) { paste(frame, flatFrame(600, 20, 0x202020), 0, 380); },
         Copy{0, 272, {256, 0, 380, 600}}, {{380, 0, 400, 600}}, {kSolid}},
        // Two flat bands are no larger whole than as a difference.
        {"the whole frame again", [](Image&) {}, std::nullopt, {{0, 0, 400, 600}},
         {kDelta, kJpeg, kDelta, kLossless, kDelta, kDelta}},
    };
    Image frame = desktop();
    GreyTileDecoder client(frame.width, frame.height);
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        if (step.copy) {
            const Copy& c = *step.copy;
            // Source and destination overlap, so the copy reads from an untouched picture instead
            // of rows it has already overwritten.
            const Image before = frame;
            frame.copyRect(&before, c.srcX, c.srcY, c.destination);
            // noteCopy takes plain numbers with the column before the row, unlike Rect. It has to
            // come before encodeTileSet, or the difference would be taken against levels from
            // before the move.
            encoder.noteCopy(c.srcX, c.srcY, c.destination.left, c.destination.top,
                             c.destination.width(), c.destination.height());
            ASSERT_TRUE(client.copy(c.srcX, c.srcY, c.destination));
        }
        step.change(frame);
        const std::vector<Rect> tiles = tilesOf(step.damage);
        EXPECT_EQ(send(tiles, frame, client), step.encodings);
        expectTilesShown(tiles, frame, client);
        expectModelHeld(frame, client);
    }
    // Guards the table itself: if edits to the steps stopped producing one of the four forms, the
    // test would otherwise still pass without covering it.
    for (const int32_t encoding : {kSolid, kLossless, kDelta, kJpeg})
        EXPECT_GT(client.drawn(encoding), 0) << "encoding " << encoding;
}

TEST_F(GrayEncoderTest, TilesCodedOnThePoolAreTheBytesOfTilesCodedOneAtATime)
{
    Image frame = desktop();
    RecordingBuffer otherBuffer;
    // A second encoder gets the same tiles in the same order, but in sets of one. Its own model
    // has to develop just like the first one's for the bytes to agree.
    GrayEncoder oneAtATime(&otherBuffer, kGrey8, nullptr, 75, EncoderSettings{}, Clock::steady());
    const std::vector<Rect> tiles = tilesOf({wholeOf(frame)});
    std::vector<Encoder::TilePayload> single;
    // The first round codes with nothing known. The second finds the tiles the first round made
    // known and can send differences, so both ways of coding are compared.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "nothing known" : "one pixel changed in every tile");
        ASSERT_TRUE(encoder.encodeTileSet(tiles, &frame, payloads));
        ASSERT_EQ(payloads.size(), tiles.size());
        for (size_t i = 0; i < tiles.size(); ++i) {
            SCOPED_TRACE(describe(tiles[i]));
            ASSERT_TRUE(oneAtATime.encodeTileSet({tiles[i]}, &frame, single));
            ASSERT_EQ(single.size(), 1u);
            EXPECT_EQ(single[0].encoding, payloads[i].encoding);
            EXPECT_EQ(single[0].bytes, payloads[i].bytes);
        }
        EXPECT_EQ(ModelSnapshot(oneAtATime.clientModel()), ModelSnapshot(encoder.clientModel()));
        // The smallest tile is 88 x 144, so an offset of 7 columns and 9 rows falls inside each
        // one. Changing the frame only after both encoders have coded it keeps their inputs equal.
        for (const Rect& tile : tiles)
            setFramePixel(frame, tile.left + 7, tile.top + 9, 0x0F0F0F);
    }
}

// source's pixels rewritten in format, each channel at full scale; a format without green and
// blue gets the pixel's level in red.
Image inFormat(const Image& source, const PixelFormat& format)
{
    // Maxima of zero for green and blue mark a format with a single channel, which then carries
    // the level.
    const bool grey = format.greenMax == 0 && format.blueMax == 0;
    const std::vector<uint8_t> levels = frameLevels(source, wholeOf(source));
    Image image;
    image.allocate(source.width, source.height, format);
    const size_t bytes = size_t(image.bytesPerPixel());
    // Walks both images as one run of pixels with no stride, so it relies on rows without padding
    // and on a source of four bytes per pixel, stored blue, green, red.
    for (size_t i = 0; i < size_t(source.width) * size_t(source.height); ++i) {
        const uint8_t* p = source.data() + i * 4;
        uint32_t value = uint32_t(levels[i]) << format.redShift;
        if (!grey)
            value = uint32_t(p[2]) << format.redShift | uint32_t(p[1]) << format.greenShift
                | uint32_t(p[0]) << format.blueShift;
        // Writes the value byte by byte in the format's order. With four bytes, byte 0 comes from
        // a shift of 24 when big-endian and from a shift of 0 otherwise.
        for (size_t b = 0; b < bytes; ++b)
            image.data()[i * bytes + b]
                = uint8_t(value >> (8 * (format.bigEndian != 0 ? bytes - 1 - b : b)));
    }
    return image;
}

TEST_F(GrayEncoderTest, TheLevelsAreTheSameFromFramesOfAnyFormat)
{
    // A colour pass hands the encoder frames in the client's own format.
    struct Case
    {
        const char* name;
        PixelFormat format;
    };
    constexpr Case kCases[] = {
        {"BGRX", kFrameFormat},   {"RGBX", kRgbx},        {"RGBX big-endian", kRgbxBig},
        {"RGB, 24 bits", kRgb24}, {"grey, 8 bits", kGrey8},
    };
    const Image source = busyFrame(64, 48);
    const Rect tile = wholeOf(source);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer link;
        // A new encoder for each format knows nothing yet, so the tile goes lossless and the
        // client shows exactly the levels the encoder worked out.
        GrayEncoder fresh(&link, kGrey8, nullptr, 75, EncoderSettings{}, Clock::steady());
        const Image frame = inFormat(source, c.format);
        ASSERT_TRUE(fresh.encodeTileSet({tile}, &frame, payloads));
        ASSERT_EQ(payloads[0].encoding, kLossless);
        GreyTileDecoder client(64, 48);
        ASSERT_EQ(client.drawTile(tile, kLossless, payloads[0].bytes), GreyTileVerdict::Drawn);
        // The comparison is with the source and not the converted frame, so a mix-up of channels
        // in reading any of the formats would show.
        EXPECT_EQ(client.levelsOf(tile), frameLevels(source, tile));
    }
}

TEST_F(GrayEncoderTest, AUniformTileIsOneLevelThatTheModelThenKnows)
{
    const Image frame = flatFrame(256, 256, 0xC8C8C8); // level 200
    const Rect tile = wholeOf(frame);
    ASSERT_TRUE(encoder.encodeTileSet({tile}, &frame, payloads));
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].encoding, kSolid);
    // The whole payload of a solid tile is its level: 0xC8 in all three channels is level 200, one
    // byte for 65,536 pixels.
    EXPECT_EQ(payloads[0].bytes, std::vector<uint8_t>{200});
    const GrayModel& model = encoder.clientModel();
    EXPECT_TRUE(model.isKnown(0, 0, 256, 256));
    EXPECT_EQ(model.plane, std::vector<uint8_t>(size_t(tile.area()), 200));
}

TEST_F(GrayEncoderTest, OneChangedPixelInAKnownTileIsADifferenceAgainstTheModel)
{
    Image frame = busyFrame(256, 256);
    const Rect tile = wholeOf(frame);
    GreyTileDecoder client(256, 256);
    EXPECT_EQ(send({tile}, frame, client), std::vector<int32_t>{kLossless});
    // A copy is needed, since the next tile set overwrites the plane. The tile is the whole frame,
    // so the plane is also the region row by row and its CRC-32 can be computed directly.
    const std::vector<uint8_t> held = encoder.clientModel().plane;
    const uint32_t heldCrc = uint32_t(crc32(0, held.data(), uInt(held.size())));
    EXPECT_EQ(encoder.regionChecksum(0, 0, 256, 256), heldCrc);

    setFramePixel(frame, 128, 64, 0x000000);
    EXPECT_EQ(send({tile}, frame, client), std::vector<int32_t>{kDelta});
    ASSERT_GE(payloads[0].bytes.size(), 4u);
    // A difference starts with the CRC-32 of the levels it was taken against, low byte first. It
    // is the checksum from before the pixel changed, not that of the new picture.
    EXPECT_EQ(std::vector<uint8_t>(payloads[0].bytes.begin(), payloads[0].bytes.begin() + 4),
              (std::vector<uint8_t>{uint8_t(heldCrc), uint8_t(heldCrc >> 8),
                                    uint8_t(heldCrc >> 16), uint8_t(heldCrc >> 24)}));
    // One changed pixel among 65,536 has to stay tiny; a tile sent whole would be far above this
    // bound.
    EXPECT_LT(payloads[0].bytes.size(), 64u);
    EXPECT_EQ(client.levelsOf(tile), frameLevels(frame, tile));
}

TEST_F(GrayEncoderTest, OnlyATileWhoseEveryPixelIsKnownHasAReference)
{
    struct Case
    {
        const char* name;
        Rect tile;
        bool reference;
    };
    // The known area is 64 x 64 at the top left. The last tile shares 4 x 4 of its 10 x 10 pixels
    // with it, and 16 known pixels out of 100 are not enough.
    constexpr Case kCases[] = {
        {"the known tile", {0, 0, 64, 64}, true},
        {"inside the known tile", {8, 8, 40, 40}, true},
        {"one column past it", {0, 0, 64, 65}, false},
        {"one row past it", {0, 0, 65, 64}, false},
        {"past the frame's known corner", {60, 60, 70, 70}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer link;
        // Coding the case's tile may itself make pixels known, so each case starts from an encoder
        // of its own.
        GrayEncoder fresh(&link, kGrey8, nullptr, 75, EncoderSettings{}, Clock::steady());
        Image frame = busyFrame(128, 128);
        ASSERT_TRUE(fresh.encodeTileSet({{0, 0, 64, 64}}, &frame, payloads));
        // This pixel lies inside the known tile and inside the smaller one at 8,8, so both have a
        // change to send as a difference.
        setFramePixel(frame, 20, 20, 0x000000);
        const uint64_t before = fresh.statistics().noReference;
        ASSERT_TRUE(fresh.encodeTileSet({c.tile}, &frame, payloads));
        EXPECT_EQ(payloads[0].encoding == kDelta, c.reference);
        // A tile with any unknown pixel adds one to noReference, whichever form it is then sent
        // in.
        EXPECT_EQ(fresh.statistics().noReference - before, c.reference ? 0u : 1u);
    }
}

TEST_F(GrayEncoderTest, AJpegTileLeavesItsAreaUnknown)
{
    Image frame = photoFrame(256, 256);
    const Rect tile = wholeOf(frame);
    ASSERT_TRUE(encoder.encodeTileSet({tile}, &frame, payloads));
    EXPECT_EQ(payloads[0].encoding, kJpeg);
    // JPEG is lossy, so the client's exact levels cannot be recorded. A checksum of 0 means that
    // the region is not fully known, and it holds for a single pixel inside as well.
    EXPECT_EQ(encoder.regionChecksum(0, 0, 256, 256), 0u);
    EXPECT_EQ(encoder.regionChecksum(100, 100, 1, 1), 0u);

    setFramePixel(frame, 10, 10, 0xFFFFFF);
    const uint64_t before = noReference();
    ASSERT_TRUE(encoder.encodeTileSet({tile}, &frame, payloads));
    // Any form but a difference will do here. What counts is that the second tile finds no
    // reference although the same area was sent just before.
    EXPECT_NE(payloads[0].encoding, kDelta);
    EXPECT_EQ(noReference() - before, 1u);
}

TEST_F(GrayEncoderTest, AKnownAreaWhoseCrcIsZeroHasTheChecksumOne)
{
    // The one row of four levels whose CRC-32 is 0.
    constexpr uint8_t kLevels[] = {0x9D, 0x0A, 0xD9, 0x6D};
    ASSERT_EQ(crc32(0, kLevels, 4), 0u);
    Image frame;
    frame.allocate(4, 1, kFrameFormat);
    // Multiplying by 0x010101 puts the level in blue, green and red alike, so 0x9D becomes
    // 0x9D9D9D and comes out as level 0x9D.
    for (int32_t x = 0; x < 4; ++x)
        setFramePixel(frame, x, 0, uint32_t(kLevels[x]) * 0x010101u);
    ASSERT_TRUE(encoder.encodeTileSet({wholeOf(frame)}, &frame, payloads));
    // A JPEG would leave the row unknown, and the checksum would then be 0 for that reason.
    EXPECT_NE(payloads[0].encoding, kJpeg);
    // Since 0 already means unknown, a real CRC of 0 is reported as 1. The first three levels,
    // known too, keep their ordinary CRC, so the next line must not see 1.
    EXPECT_EQ(encoder.regionChecksum(0, 0, 4, 1), 1u);
    EXPECT_NE(encoder.regionChecksum(0, 0, 3, 1), 1u);
}

TEST_F(GrayEncoderTest, ANewFrameSizeOrAResetForgetsEverything)
{
    struct Case
    {
        const char* name;
        int32_t nextWidth; // of the frame after the reset or the change
    };
    constexpr Case kCases[] = {{"a reset", 128}, {"a wider frame", 130}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer link;
        GrayEncoder fresh(&link, kGrey8, nullptr, 75, EncoderSettings{}, Clock::steady());
        const Image first = busyFrame(128, 128);
        ASSERT_TRUE(fresh.encodeTileSet({wholeOf(first)}, &first, payloads));
        ASSERT_NE(fresh.regionChecksum(0, 0, 128, 128), 0u);
        // Copied, because the reset is compared with the levels that were there before it.
        const std::vector<uint8_t> plane = fresh.clientModel().plane;

        const Image next = busyFrame(c.nextWidth, 128);
        // An unchanged width marks the reset case. The other case needs no reset call: coding a
        // tile from a wider frame makes the encoder start its model again.
        if (c.nextWidth == first.width) {
            fresh.resetModel();
            EXPECT_EQ(fresh.clientModel().plane, plane) << "the levels stay; only knowledge goes";
        } else {
            ASSERT_TRUE(fresh.encodeTileSet({{0, 0, 8, 8}}, &next, payloads));
            EXPECT_EQ(fresh.clientModel().width, c.nextWidth);
            EXPECT_TRUE(fresh.clientModel().isKnown(0, 0, 8, 8));
            // This area was known at the old size, so a model that kept its knowledge through the
            // change would give a checksum here.
            EXPECT_EQ(fresh.regionChecksum(8, 0, 8, 8), 0u);
        }
        // After a reset nothing is known; after the size change there are just the 8 x 8 = 64
        // pixels of the one tile coded since.
        const std::vector<uint8_t>& known = fresh.clientModel().known;
        EXPECT_EQ(std::count(known.begin(), known.end(), uint8_t(1)),
                  c.nextWidth == first.width ? 0 : 64);
        EXPECT_EQ(fresh.regionChecksum(64, 64, 64, 64), 0u);
        // The tile lies in the area the first frame had made known. One more noReference shows
        // that the encoder, and not just its checksums, has forgotten it.
        const uint64_t before = fresh.statistics().noReference;
        ASSERT_TRUE(fresh.encodeTileSet({{64, 64, 128, 128}}, &next, payloads));
        EXPECT_EQ(fresh.statistics().noReference - before, 1u);
    }
}

TEST_F(GrayEncoderTest, ACopyOneRowDownMovesTheRowsFromTheBottomUp)
{
    // Every row its own levels, and other ones past the copy's columns, so that a row read
    // after it was overwritten would show.
    Image frame;
    frame.allocate(16, 16, kFrameFormat);
    for (int32_t y = 0; y < 16; ++y) {
        // Row 3 holds 48 in columns 0 to 9 and 56 beyond them. The largest value is 15 * 16 + 8 =
        // 248, so the levels fit in a byte.
        for (int32_t x = 0; x < 16; ++x)
            setFramePixel(frame, x, y, uint32_t(y * 16 + (x < 10 ? 0 : 8)) * 0x010101u);
    }
    GreyTileDecoder client(16, 16);
    ASSERT_EQ(send({wholeOf(frame)}, frame, client), std::vector<int32_t>{kLossless});
    const std::vector<uint8_t> before = encoder.clientModel().plane;

    // Copies columns 0 to 9 of rows 0 to 9 onto rows 1 to 10. Going from the top down, row 0 would
    // be written over row 1 before row 1 was read, and its levels would spread down to row 10.
    encoder.noteCopy(0, 0, 0, 1, 10, 10);
    ASSERT_TRUE(client.copy(0, 0, {1, 0, 11, 10}));
    const GrayModel& model = encoder.clientModel();
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            // A moved pixel takes the level one row up, 16 entries earlier. Column 3, row 5 is
            // entry 83 and gets entry 67, level 64 in place of 80.
            const bool moved = y >= 1 && y <= 10 && x < 10;
            const size_t at = size_t(y * 16 + x);
            EXPECT_EQ(model.plane[at], before[moved ? at - 16 : at]) << "at " << x << "," << y;
        }
    }
    EXPECT_EQ(model.plane, client.levelsOf(wholeOf(frame)));
    // The source was fully known, so the destination stays known and the next tile can still be a
    // difference.
    EXPECT_TRUE(model.isKnown(0, 0, 16, 16));
}

TEST_F(GrayEncoderTest, TheStatisticsLineComesEvery120TileSetsUnderProfile)
{
    // A flat tile and a busy one: the busy one goes whole once, then as a difference.
    Image frame = busyFrame(96, 64);
    paste(frame, flatFrame(32, 64, 0x404040), 0, 0);
    // The flat tile is 32 columns wide and the busy one takes the other 64. The flat one goes
    // solid in each set, while the busy one is lossless once and then a difference.
    const std::vector<Rect> tiles = {{0, 0, 64, 32}, {0, 32, 64, 96}};
    for (const bool profile : {true, false}) {
        SCOPED_TRACE(profile ? "profile" : "no profile");
        RecordingBuffer link;
        GrayEncoder fresh(&link, kGrey8, nullptr, 75, EncoderSettings{.profile = profile},
                          Clock::steady());
        // The second period shows that the counters start again while the model stays: no
        // reference is 2 in the first, once for each tile of the first set, and 0 in the second.
        for (int period = 0; period < 2; ++period) {
            SCOPED_TRACE("period " + std::to_string(period));
            uint64_t bytes = 0;
            uint64_t counts[4] = {};
            LogCapture console;
            for (uint64_t set = 1; set <= GrayEncoder::kStatsPeriod; ++set) {
                ASSERT_TRUE(fresh.encodeTileSet(tiles, &frame, payloads));
                for (const Encoder::TilePayload& payload : payloads) {
                    bytes += payload.bytes.size();
                    ++counts[payload.encoding - kSolid];
                }
                // Checked one set before the end, where updates must be 119 and no line may have
                // been printed yet.
                if (set == GrayEncoder::kStatsPeriod - 1) {
                    EXPECT_EQ(console.output(), "");
                    EXPECT_EQ(fresh.statistics().updates, set);
                }
            }
            const std::string line = console.output();
            // Two tiles in each of 120 sets make 240, and the bytes are cut down to whole KB. The
            // text stops before the coding time, which varies from run to run.
            const std::string expected = "gray: 240 tiles over 120 frames, "
                + std::to_string(bytes / 1024) + " KB  solid " + std::to_string(counts[0])
                + "  lossless " + std::to_string(counts[1]) + "  delta "
                + std::to_string(counts[2]) + "  jpeg " + std::to_string(counts[3])
                + "  no reference " + (period == 0 ? "2" : "0") + "  code ";
            if (profile) {
                EXPECT_EQ(line.substr(0, expected.size()), expected);
                EXPECT_TRUE(line.size() > expected.size() + 3
                            && line.substr(line.size() - 3) == "ms\n")
                    << line;
                // From the end of the fixed text on, the first character that is not a digit has
                // to be the m of the closing "ms" and line end, three from the end. The length
                // check above makes sure there is at least one digit.
                EXPECT_EQ(line.find_first_not_of("0123456789", expected.size()), line.size() - 3)
                    << line;
            } else {
                EXPECT_EQ(line, "");
            }
            // The counters are cleared at the end of a period with or without the printed line.
            EXPECT_EQ(countersOf(fresh.statistics()), std::vector<uint64_t>(8, 0));
            EXPECT_EQ(fresh.statistics().micros, 0u);
        }
    }
}

TEST_F(GrayEncoderTest, AFailedTileSetLeavesTheModelAsItWas)
{
    const Image frame = desktop();
    const Image smaller = busyFrame(300, 200);
    const Image none;
    struct Case
    {
        const char* name;
        std::vector<Rect> tiles;
        const Image* frame;
    };
    // The last three cases put a good tile before the bad one, so a model updated tile by tile
    // would already have changed when the set fails. The smaller frame also has a new size, which
    // must not reset the model, because its second tile ends at column 320 of 300.
    const Case kCases[] = {
        {"no frame", {{0, 0, 64, 64}}, nullptr},
        {"an empty frame", {{0, 0, 64, 64}}, &none},
        {"a tile past the frame's edge", {{0, 0, 64, 64}, {0, 580, 64, 620}}, &frame},
        {"an empty tile after a good one", {{0, 0, 64, 64}, {10, 10, 10, 20}}, &frame},
        {"a tile past the edge of a frame of another size", {{0, 0, 64, 64}, {0, 280, 64, 320}},
         &smaller},
    };
    // Fills the model, the counters and payloads first, so that a partial change or a payload list
    // left uncleared shows up in the cases below.
    ASSERT_TRUE(encoder.encodeTileSet(tilesOf({wholeOf(frame)}), &frame, payloads));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ModelSnapshot model(encoder.clientModel());
        const std::vector<uint64_t> counters = countersOf(encoder.statistics());
        EXPECT_FALSE(encoder.encodeTileSet(c.tiles, c.frame, payloads));
        EXPECT_TRUE(payloads.empty());
        EXPECT_EQ(ModelSnapshot(encoder.clientModel()), model);
        EXPECT_EQ(countersOf(encoder.statistics()), counters);
    }
    // An empty set succeeds even without a frame, so callers need no special case for it.
    EXPECT_TRUE(encoder.encodeTileSet({}, nullptr, payloads)) << "no tiles: nothing to fail";
}

TEST(GrayEncoderSet, AGreyClientListingGreyTilesGetsTheGreyEncoderAtTheSetsQuality)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        int32_t encodingType;
    };
    constexpr Case kCases[] = {
        {"grey", kGrey8, GrayEncoder::kEncoding},
        {"grey in the high nibble", kGrey8HighNibble, GrayEncoder::kEncoding},
        {"the frame format", kFrameFormat, 0},
        {"RGB565", kRgb565, 0},
    };
    const Image frame = photoFrame(64, 48);
    const Rect rect = wholeOf(frame);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingBuffer link;
        EncoderSet set(&link, c.format, EncoderSettings{}, Clock::steady());
        // Set before select, so that the encoder is built afterwards and has to take its quality
        // from the set.
        set.setJpegQuality(50);
        // A client asks with the listed number, while the encoder reports kEncoding as its type.
        // The two colour formats are refused and end up at 0, Raw.
        Encoder* encoder = set.select(GrayEncoder::kListedEncoding);
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->encodingType(), c.encodingType);
        EXPECT_EQ(dynamic_cast<GrayEncoder*>(encoder) != nullptr,
                  c.encodingType == GrayEncoder::kEncoding);
        if (c.encodingType != GrayEncoder::kEncoding)
            continue;
        EXPECT_TRUE(encoder->usesTileSet());
        EXPECT_TRUE(encoder->convertsPixels());
        ASSERT_TRUE(encoder->encode(rect, &frame));
        const std::vector<uint8_t> bytes = link.take();
        ASSERT_GT(bytes.size(), 4u);
        // The first four bytes are the length written ahead of the JPEG.
        const DecodedJpeg jpeg = decodeJpeg(bytes.data() + 4, bytes.size() - 4);
        // The standard luminance table begins with 16 and quality 50 leaves it unscaled. An
        // encoder that ignored the set and used 75 would give 8.
        EXPECT_EQ(jpeg.firstQuantiser, 16); // quality 50
    }
}

TEST_F(GrayEncoderTest, EncodeSendsOneGreyJpegAfterItsLengthAndForgetsTheArea)
{
    // A busy frame goes first because it is coded without loss and becomes known. With nothing
    // known beforehand, the test could not see the area being forgotten.
    const Image known = busyFrame(200, 120);
    const Image frame = photoFrame(200, 120);
    const Rect rect{10, 20, 110, 180};
    for (const int order : {ILink::BigEndian, ILink::LittleEndian}) {
        SCOPED_TRACE(order == ILink::BigEndian ? "big-endian" : "little-endian");
        RecordingBuffer link(order);
        GrayEncoder fresh(&link, kGrey8, nullptr, 75, EncoderSettings{}, Clock::steady());
        ASSERT_TRUE(fresh.encodeTileSet({wholeOf(known)}, &known, payloads));
        ASSERT_NE(fresh.regionChecksum(0, 0, 200, 120), 0u);
        ASSERT_TRUE(fresh.encode(rect, &frame));
        const std::vector<uint8_t> bytes = link.take();
        ASSERT_GT(bytes.size(), 4u);
        const bool little = order == ILink::LittleEndian;
        uint32_t length = 0;
        // Rebuilds the length in the link's byte order: the first byte is shifted by 24 for
        // big-endian and by 0 for little-endian.
        for (int i = 0; i < 4; ++i)
            length |= uint32_t(bytes[size_t(i)]) << (8 * (little ? i : 3 - i));
        // The length counts the JPEG alone, without its own four bytes.
        EXPECT_EQ(length + 4, bytes.size());
        const DecodedJpeg jpeg = decodeJpeg(bytes.data() + 4, bytes.size() - 4);
        EXPECT_EQ(jpeg.components, 1);
        // Quality 75 halves the standard table, so its first entry of 16 becomes 8.
        EXPECT_EQ(jpeg.firstQuantiser, 8); // quality 75
        EXPECT_GE(jpegPsnr(jpeg, frame, rect), kJpegFloorDb);
        EXPECT_EQ(fresh.regionChecksum(rect.left, rect.top, 1, 1), 0u);
        // These 20 columns and 10 rows end just where the rectangle begins, at column 20 and row
        // 10. They stay known, so encode forgets its own area and not the whole model.
        EXPECT_NE(fresh.regionChecksum(0, 0, 20, 10), 0u) << "outside the rectangle";
    }
}

} // namespace
} // namespace Vonari
