/*
 * Plays the payloads of GrayTileCoder to a GreyTileDecoder that stands in for the client's screen.
 * clientHolding first puts known levels on that screen, codeTile then chooses a form for the next
 * tile, given the same levels as its reference, and drawTile must reproduce the picture: exactly
 * for solid, lossless and delta tiles, within a PSNR floor for JPEG. The coder's reference has to
 * equal what the client holds, and the last test shows a delta being turned down when it does not.
 * Row strides and empty input are covered as well.
 */
#include "support/GreyTileDecoder.h"
#include "support/SyntheticFrames.h"

#include "encoders/GrayTileCoder.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kSide = 64;
constexpr Rect kTile{0, 0, kSide, kSide};
// A grainy photograph's grey JPEG at quality 75 measures 43.8 dB.
constexpr double kJpegFloorDb = 36.0;

using Levels = std::vector<uint8_t>;

Levels levelsOf(const Image& frame)
{
    return frameLevels(frame, {0, 0, frame.height, frame.width});
}

// The encoding number is kSolid plus the kind, which works only while the decoder numbers its
// encodings in the same order as the kinds.
int32_t encodingOf(const GrayTileResult& result)
{
    return GreyTileDecoder::kSolid + result.kind;
}

Levels withOneChange(Levels levels)
{
    // For a 64 x 64 tile this is index 2055, row 32 and column 7. XOR with a non-zero mask is sure
    // to change the level, whatever it was.
    levels[levels.size() / 2 + 7] ^= 0x55;
    return levels;
}

// A client whose screen holds reference (or nothing known) under the tile.
std::unique_ptr<GreyTileDecoder> clientHolding(const std::optional<Levels>& reference)
{
    auto client = std::make_unique<GreyTileDecoder>(kSide, kSide);
    if (reference) {
        // Sent as a tile of its own, which for these levels arrives exactly.
        GrayTileResult result;
        GrayTileCoder coder;
        EXPECT_TRUE(coder.codeTile(reference->data(), kSide, kSide, kSide, nullptr, 100, result));
        EXPECT_EQ(client->drawTile(kTile, encodingOf(result), result.bytes),
                  GreyTileVerdict::Drawn);
        // A reference that came through a lossy JPEG would be caught here, before a delta against
        // it failed for a less obvious reason.
        EXPECT_EQ(client->levelsOf(kTile), *reference);
    }
    return client;
}

TEST(GrayTileCoder, EachTileGoesInTheSmallestFormItsClientCanDraw)
{
    struct Case
    {
        const char* name;
        Levels levels;
        std::optional<Levels> reference; // what the client holds there
        int32_t quality;
        uint8_t kind;
    };
    const Levels busy = levelsOf(busyFrame(kSide, kSide));
    const Levels noise = levelsOf(noiseFrame(kSide, kSide));
    const Levels otherNoise = levelsOf(noiseFrame(kSide, kSide, 99));
    // One changed level in 4096 leaves a difference that is zero everywhere else, which favours a
    // delta. Two unrelated noises differ almost everywhere, so there the reference is no help and
    // the plain lossless form is expected.
    const Case kCases[] = {
        {"one level", Levels(kTile.area(), 200), std::nullopt, 75, GrayTileResult::Solid},
        {"one level over a busy screen", Levels(kTile.area(), 3), busy, 75,
         GrayTileResult::Solid},
        {"busy, nothing known", busy, std::nullopt, 85, GrayTileResult::Lossless},
        {"busy with one change", withOneChange(busy), busy, 85, GrayTileResult::Delta},
        {"grainy photograph", levelsOf(photoFrame(kSide, kSide)), std::nullopt, 75,
         GrayTileResult::Jpeg},
        {"grainy photograph over a busy screen", levelsOf(photoFrame(kSide, kSide)), busy, 75,
         GrayTileResult::Jpeg},
        // Noise whose JPEG at quality 100 outgrows the raw tile is never refused.
        {"noise, nothing known", noise, std::nullopt, 100, GrayTileResult::Lossless},
        {"noise with one change", withOneChange(noise), noise, 100, GrayTileResult::Delta},
        {"noise over other noise", noise, otherNoise, 100, GrayTileResult::Lossless},
    };
    // One coder serves all the cases, so anything wrongly carried over from one tile to the next
    // would show.
    GrayTileCoder coder;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto client = clientHolding(c.reference);
        // Taken before the draw, which replaces these levels; the checksum of a delta is compared
        // with them further down.
        const Levels held = client->levelsOf(kTile);
        GrayTileResult result;
        ASSERT_TRUE(coder.codeTile(c.levels.data(), kSide, kSide, kSide,
                                   c.reference ? c.reference->data() : nullptr, c.quality,
                                   result));
        EXPECT_EQ(int(result.kind), int(c.kind));
        ASSERT_EQ(client->drawTile(kTile, encodingOf(result), result.bytes),
                  GreyTileVerdict::Drawn);
        const Levels drawn = client->levelsOf(kTile);
        if (result.kind == GrayTileResult::Jpeg) {
            // A JPEG gives no decoded levels, so the caller cannot tell from the result what the
            // client shows. For the other kinds, decoded must match the client's screen.
            EXPECT_EQ(result.decoded, nullptr);
            EXPECT_GE(levelPsnr(drawn, c.levels), kJpegFloorDb);
        } else {
            EXPECT_EQ(drawn, c.levels);
            ASSERT_NE(result.decoded, nullptr);
            EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), result.decoded));
        }
        if (result.kind == GrayTileResult::Solid) {
            // A solid tile is one byte, its level. The size checks below do not apply to it.
            EXPECT_EQ(result.bytes, Levels{c.levels[0]});
            continue;
        }
        // The payload is no larger than any other form the client could have been sent.
        const uint64_t size = result.bytes.size();
        const uint64_t n = uint64_t(kTile.area());
        EXPECT_GT(result.losslessSize, 0u);
        EXPECT_LE(size, result.losslessSize);
        // A delta size of 0 means that there was no reference to make a difference against.
        EXPECT_EQ(result.deltaSize > 0, c.reference.has_value());
        if (result.deltaSize > 0) {
            EXPECT_LE(size, result.deltaSize);
        }
        EXPECT_GT(result.jpegSize, 0u);
        // A JPEG larger than the 4096 raw bytes is out of the running, though its size is still
        // reported.
        if (result.jpegSize <= n) {
            EXPECT_LE(size, result.jpegSize);
        } else {
            EXPECT_NE(int(result.kind), int(GrayTileResult::Jpeg));
        }
        if (result.kind == GrayTileResult::Delta) {
            // A delta begins with the CRC-32 of the levels it was made against, low byte first:
            // 0x11223344 would go out as 44 33 22 11.
            const uint32_t crc = uint32_t(crc32(0, held.data(), uInt(held.size())));
            EXPECT_EQ(Levels(result.bytes.begin(), result.bytes.begin() + 4),
                      (Levels{uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16),
                              uint8_t(crc >> 24)}));
        }
        // zstd's frame of levels it cannot shrink is a few bytes over the raw tile.
        EXPECT_LE(size, n + 16);
    }
}

TEST(GrayTileCoder, RowsAreReadRowStrideApart)
{
    // The tile sits at the left of wider rows whose other bytes never belong to it.
    struct Case
    {
        const char* name;
        Levels levels;
        uint8_t kind;
    };
    const Case kCases[] = {
        {"one level", Levels(kTile.area(), 77), GrayTileResult::Solid},
        {"busy", levelsOf(busyFrame(kSide, kSide)), GrayTileResult::Lossless},
    };
    constexpr int32_t kStride = kSide + 13;
    GrayTileCoder coder;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Levels rows(size_t(kStride) * kSide);
        // Noise goes in first and each row of the tile then covers 64 of its 77 bytes. The 13 left
        // over would spoil the one-level tile if they were read as pixels.
        fillNoise(rows.data(), rows.size(), 5);
        for (int32_t y = 0; y < kSide; ++y)
            std::copy_n(c.levels.begin() + y * kSide, kSide, rows.begin() + y * kStride);
        GrayTileResult fromRows;
        ASSERT_TRUE(coder.codeTile(rows.data(), kSide, kSide, kStride, nullptr, 90, fromRows));
        EXPECT_EQ(int(fromRows.kind), int(c.kind));
        const Levels rowBytes = fromRows.bytes;
        // A stride of 0 or less means that the rows lie end to end, just like a stride equal to
        // the width, so all three must give the bytes obtained from the padded rows.
        for (const int32_t contiguous : {kSide, 0, -1}) {
            SCOPED_TRACE("row stride " + std::to_string(contiguous));
            GrayTileResult packed;
            ASSERT_TRUE(coder.codeTile(c.levels.data(), kSide, kSide, contiguous, nullptr, 90,
                                       packed));
            EXPECT_EQ(packed.bytes, rowBytes);
        }
    }
}

TEST(GrayTileCoder, NoPixelsOrAnEmptyTileIsRefused)
{
    struct Case
    {
        const char* name;
        bool pixels;
        int32_t width;
        int32_t height;
    };
    // Each case spoils one argument of an otherwise valid 8 x 8 tile, so a refusal can be put down
    // to that argument alone.
    constexpr Case kCases[] = {
        {"no pixels", false, 8, 8},
        {"no columns", true, 0, 8},
        {"no rows", true, 8, 0},
        {"negative width", true, -8, 8},
    };
    const Levels levels(64, 9);
    GrayTileCoder coder;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GrayTileResult result;
        EXPECT_FALSE(coder.codeTile(c.pixels ? levels.data() : nullptr, c.width, c.height, 8,
                                    nullptr, 75, result));
    }
}

TEST(GreyTileDecoder, RefusesADifferenceAgainstLevelsItsScreenDoesNotHold)
{
    const Levels busy = levelsOf(busyFrame(kSide, kSide));
    const Levels held = withOneChange(busy); // not what the coder was told
    const auto client = clientHolding(held);
    GrayTileCoder coder;
    GrayTileResult result;
    Levels next = busy;
    // The new picture differs from busy at index 100, while the client is off at index 2055. The
    // mismatch therefore lies away from the change, and checking only the changed pixels would
    // miss it.
    next[100] ^= 0x33;
    ASSERT_TRUE(coder.codeTile(next.data(), kSide, kSide, kSide, busy.data(), 85, result));
    ASSERT_EQ(int(result.kind), int(GrayTileResult::Delta));
    EXPECT_EQ(client->drawTile(kTile, GreyTileDecoder::kDelta, result.bytes),
              GreyTileVerdict::WrongReference);
    // A refused payload must leave the screen as it was, with no part of the difference applied.
    EXPECT_EQ(client->levelsOf(kTile), held);

    // The same payload onto the levels it was made against draws the new picture exactly.
    const auto matching = clientHolding(busy);
    EXPECT_EQ(matching->drawTile(kTile, GreyTileDecoder::kDelta, result.bytes),
              GreyTileVerdict::Drawn);
    EXPECT_EQ(matching->levelsOf(kTile), next);
}

} // namespace
} // namespace Vonari
