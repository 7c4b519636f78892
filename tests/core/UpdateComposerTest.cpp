/*
 * Each test hands a small made-up frame and a list of damaged rectangles to a composer and checks
 * what it decides to send. The list goes through composeWorkList first, because the later steps
 * work from the resulting work list. Pixel choice, copies, rectangle writing and tile coding are
 * then checked one at a time. The composer shares its damage record with the fixture, so moves
 * reach it through that record and a refresh it asks for shows up there. Results are read back as
 * exact wire bytes, log lines, or counts of encoder resets and session drops.
 */
#include "core/UpdateComposer.h"

#include "core/FrameHandOff.h"
#include "core/ClientDamage.h"
#include "encoders/RawEncoder.h"
#include "links/LaneSet.h"
#include "support/LogCapture.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
// In memory on a little-endian machine these are the bytes 0, 0, 0xFF, 0, which the Raw test
// expects on the wire; in RGB565 the same red is 0xF800.
constexpr uint32_t kRed = 0x00FF0000;

// A Raw encoder that asks for whole frames, wants its pixels converted, or fails its tile sets,
// as told.
class ScriptedEncoder final : public RawEncoder
{
public:
    ScriptedEncoder(IBuffer* out, bool fullFrames, bool converts)
        : RawEncoder(out, kFrameFormat, nullptr), fullFrames(fullFrames), converts(converts)
    {
    }
    bool wantsFullFrame() const override { return fullFrames; }
    bool convertsPixels() const override { return converts; }
    // Fails whatever tiles it is given and leaves the payloads untouched, so the composer's
    // failure path runs without broken image data.
    bool encodeTileSet(const std::vector<Rect>&, const Image*,
                       std::vector<TilePayload>&) override
    {
        return false;
    }
    // Counts the call and does not forward it to RawEncoder; the failure test needs only the
    // number.
    void resetModel() override { ++resets; }

    int resets = 0;

private:
    const bool fullFrames;
    const bool converts;
};

// What one client is owed, with the composer over it.
struct ComposerFixture
{
    // The composer keeps working with the damage record, the lanes and the drop callback given
    // here, so those members must stay declared above it: members are built in declaration order.
    explicit ComposerFixture(const ColorEffectSettings& effects = {})
        : composer(damage, lanes, [this] { ++drops; }, false, effects, false)
    {
    }

    // Queues the move as a captured frame would bring it. Call it before the composer step that is
    // to see the move.
    void addMove(const Move& move)
    {
        FrameHandOff handOff;
        handOff.moves.moves[0] = move;
        handOff.moves.count = 1;
        damage.addFrame(handOff, true);
    }

    ClientDamage damage;
    LaneSet lanes{Clock::steady()};
    int drops = 0;
    UpdateComposer composer;
    RecordingBuffer out;
    Image frame = flatFrame(kWidth, kHeight, kRed);
    Rect shown{0, 0, kHeight, kWidth}; // the client's framebuffer
};

// Rect is top, left, bottom, right. The second rectangle is cut from right edge 100 to 64, leaving
// 16 x 48, and shares 8 rows by 16 columns with the first: 512 + 768 - 128 = 1152 pixels.
TEST(UpdateComposer, TheWorkListIsCutToTheFrameAndMadeDisjoint)
{
    ComposerFixture fixture;
    ScriptedEncoder encoder(&fixture.out, false, true);
    // Overlapping, reaching past the right edge, and wholly outside the frame.
    const std::vector<Rect> asked{{0, 0, 16, 32}, {8, 16, 24, 100}, {60, 0, 70, 10}};
    LogCapture log;

    ASSERT_TRUE(fixture.composer.composeWorkList(asked, encoder, fixture.frame, fixture.shown));

    int64_t area = 0;
    const std::vector<Rect>& work = fixture.composer.work();
    for (size_t i = 0; i < work.size(); ++i) {
        // A rectangle equals its own intersection with the frame only when it lies wholly inside
        // it.
        EXPECT_TRUE(work[i].intersected({0, 0, kHeight, kWidth}) == work[i]);
        // With no two pieces overlapping, the summed areas count each pixel once, so the total
        // below can be compared with the union.
        for (size_t j = i + 1; j < work.size(); ++j)
            EXPECT_TRUE(work[i].intersected(work[j]).isEmpty()) << i << " and " << j;
        area += work[i].area();
    }
    EXPECT_EQ(area, 16 * 32 + 16 * 48 - 8 * 16); // the union inside the frame
    // The rectangle outside was news of a size the client does not have: a refresh follows.
    EXPECT_TRUE(log.hasLine("clipped 1 rect(s) to the current framebuffer (64x48)"));
    EXPECT_TRUE(fixture.damage.fullRefresh());
    EXPECT_TRUE(fixture.composer.carried().empty());
}

// The one rectangle starts at row 100 and column 100 of a frame 48 high and 64 wide, so clipping
// leaves an empty list and the result is false.
TEST(UpdateComposer, NothingInsideTheFrameLeavesNothingToSend)
{
    ComposerFixture fixture;
    ScriptedEncoder encoder(&fixture.out, false, true);
    LogCapture log;
    EXPECT_FALSE(fixture.composer.composeWorkList({{100, 100, 120, 120}}, encoder, fixture.frame, fixture.shown));
    EXPECT_TRUE(fixture.composer.work().empty());
}

// Areas are 2, 4 and 6 pixels, for 67, 67 and 66 rectangles. The 150 sent are all 133 larger ones
// and 17 of area 2, so the 50 carried all have area 2. Equal areas can fall on both sides, hence
// the less-or-equal check.
TEST(UpdateComposer, AnUpdateCarriesTheLargestRectanglesAndLeavesTheRestForTheNext)
{
    ComposerFixture fixture;
    ScriptedEncoder encoder(&fixture.out, false, true);
    Image wide = flatFrame(1024, 16, kRed);
    std::vector<Rect> asked;
    for (int32_t i = 0; i < 200; ++i)
        asked.push_back(Rect{0, i * 5, 1 + i % 3, i * 5 + 2}); // disjoint, of three heights

    ASSERT_TRUE(fixture.composer.composeWorkList(asked, encoder, wide, {0, 0, 16, 1024}));

    EXPECT_EQ(fixture.composer.work().size(), 150u);
    EXPECT_EQ(fixture.composer.carried().size(), 50u);
    int64_t smallestSent = INT64_MAX;
    for (const Rect& rect : fixture.composer.work())
        smallestSent = std::min(smallestSent, rect.area());
    for (const Rect& rect : fixture.composer.carried())
        EXPECT_LE(rect.area(), smallestSent);
}

// The 4 x 4 damage grows to the whole 64 x 48 frame, which already covers the move's destination,
// so the pending move must be gone after composing.
TEST(UpdateComposer, AWholeFrameEncoderSendsTheFrameAndNoCopies)
{
    ComposerFixture fixture;
    fixture.addMove(Move{16, 0, 32, 16, 16, 0});
    ScriptedEncoder encoder(&fixture.out, true, true);

    ASSERT_TRUE(fixture.composer.composeWorkList({{0, 0, 4, 4}}, encoder, fixture.frame, fixture.shown));

    EXPECT_EQ(fixture.composer.work(), (std::vector<Rect>{{0, 0, kHeight, kWidth}}));
    EXPECT_EQ(fixture.damage.moves().count, 0);
}

TEST(UpdateComposer, MovesGoOutAsCopiesFromTheirSource)
{
    ComposerFixture fixture;
    fixture.addMove(Move{16, 8, 48, 24, 8, 4}); // 32 x 16, from (8, 4)
    ScriptedEncoder encoder(&fixture.out, false, true);

    // The result is the copied area in pixels, 512 here, while writeCopies returns the number of
    // rectangles it wrote.
    EXPECT_EQ(fixture.composer.noteCopies(encoder), 32 * 16);
    EXPECT_EQ(fixture.composer.writeCopies(fixture.out), 1);

    const std::vector<uint8_t> bytes = fixture.out.take();
    const std::vector<uint8_t> expected{0, 16, 0, 8, 0, 32, 0, 16, // x, y, width, height
                                        0, 0, 0, 1,                // CopyRect
                                        0, 8, 0, 4};               // from
    EXPECT_EQ(bytes, expected);
}

TEST(UpdateComposer, PixelsPassThroughOrAreConvertedForTheClient)
{
    struct Case
    {
        const char* name;
        bool encoderConverts;
        bool grey;
        PixelFormat client;
        // True when no effect is on and either the encoder converts for itself or the frame
        // already has the client's format.
        bool framePassesThrough;
    };
    const Case cases[] = {
        {"encoder converts", true, false, kRgb565, true},
        {"frame already in the client's format", false, false, kFrameFormat, true},
        {"composer converts", false, false, kRgb565, false},
        {"an effect is on", true, true, kFrameFormat, false},
    };
    for (const Case& c : cases) {
        // Effects are handed over when the composer is built, so they must be set before the
        // fixture is made.
        ColorEffectSettings effects;
        effects.grayMode = c.grey;
        ComposerFixture fixture(effects);
        ScriptedEncoder encoder(&fixture.out, false, c.encoderConverts);
        ASSERT_TRUE(fixture.composer.composeWorkList({{0, 0, 8, 8}}, encoder, fixture.frame, fixture.shown));

        const Image& source = fixture.composer.pixelSource(fixture.frame, encoder, c.client);

        // Compares addresses: passing through means the very same image, not an equal copy.
        EXPECT_EQ(&source == &fixture.frame, c.framePassesThrough) << c.name;
        // A passed-through frame keeps its own format, which need not be the client's: in the
        // first case the encoder converts later.
        if (c.framePassesThrough)
            continue;
        EXPECT_TRUE(source.hasFormat(c.client)) << c.name;
        const uint8_t* first = source.data();
        if (c.grey)
            EXPECT_TRUE(first[0] == first[1] && first[1] == first[2]) << c.name;
        else
            EXPECT_EQ(first[0] | first[1] << 8, 0xF800) << c.name; // red in RGB565
    }
}

TEST(UpdateComposer, RectanglesAreWrittenWithTheirHeaderAndPixels)
{
    ComposerFixture fixture;
    ScriptedEncoder encoder(&fixture.out, false, true);
    ASSERT_TRUE(fixture.composer.composeWorkList({{2, 4, 3, 6}}, encoder, fixture.frame, fixture.shown));

    int written = 0;
    ASSERT_TRUE(fixture.composer.writeRectangles(fixture.out, encoder, fixture.frame, false,
                                                 false, written));

    EXPECT_EQ(written, 1);
    const std::vector<uint8_t> bytes = fixture.out.take();
    const std::vector<uint8_t> expected{0, 4, 0, 2, 0, 2, 0, 1, 0, 0, 0, 0, // 2 x 1 Raw at (4, 2)
                                        0, 0, 0xFF, 0, 0, 0, 0xFF, 0};
    EXPECT_EQ(bytes, expected);
}

TEST(UpdateComposer, AFailedTileSetForgetsTheClientAndDropsTheSessionOnlyForNamedTiles)
{
    // A new fixture and encoder for each round start the reset and drop counts at zero.
    for (const bool named : {false, true}) {
        ComposerFixture fixture;
        ScriptedEncoder encoder(&fixture.out, false, true);
        ASSERT_TRUE(fixture.composer.composeWorkList({{0, 0, 8, 8}}, encoder, fixture.frame, fixture.shown));
        // Must follow composeWorkList, whose work list supplies the tiles, and come before
        // encodeTiles, which is told that names are in use.
        if (named)
            fixture.composer.lookUpNamedTiles(fixture.frame, 75);
        LogCapture log;

        EXPECT_FALSE(fixture.composer.encodeTiles(encoder, fixture.frame, named));

        EXPECT_TRUE(log.hasLine("encoder produced nothing for 1 tiles - dropping this update"));
        EXPECT_EQ(encoder.resets, 1) << "named " << named;
        EXPECT_EQ(fixture.drops, named ? 1 : 0);
    }
}

} // namespace
} // namespace Vonari
