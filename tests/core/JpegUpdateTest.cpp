#include "support/DamageFeed.h"
#include "support/JpegDecoder.h"
#include "support/LogCapture.h"
#include "support/SyntheticFrames.h"
#include "support/UpdateFixture.h"

#include "encoders/EncoderSet.h"
#include "encoders/TrellJPGEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kJpeg = 21;
constexpr int32_t kNewNamedTile = 22;
constexpr int32_t kHeldNamedTile = 23;
constexpr int32_t kNamedTiles = 23;
// A session whose JPEG encoder is the tile encoder.
const SessionSettings kTrell{.encodings = {.encoders = {.trellJpg = true}}};

// The stream of a JPEG body: after its length under the product's own protocol.
DecodedJpeg decodeBody(const QByteArray& body, bool product)
{
    const qsizetype start = product ? 4 : 0;
    return decodeJpeg(reinterpret_cast<const uint8_t*>(body.data()) + start,
                      size_t(body.size() - start));
}

// Every rectangle decodes close to its area of the frame, and together they cover the area
// once.
void expectTilesCover(const std::vector<WireRect>& update, const Image& frame, const Rect& area,
                      bool product)
{
    int64_t covered = 0;
    for (size_t i = 0; i < update.size(); ++i) {
        const Rect& tile = update[i].rect;
        SCOPED_TRACE("tile at " + std::to_string(tile.left) + "," + std::to_string(tile.top));
        EXPECT_EQ(update[i].encoding, kJpeg);
        EXPECT_GT(jpegPsnr(decodeBody(update[i].body, product), frame, tile), 36.0);
        covered += tile.area();
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(tile.intersects(update[j].rect));
    }
    EXPECT_EQ(covered, area.area());
}

TEST(JpegUpdate, PlainJpegRectanglesCarryAWholeStreamInEitherProtocol)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        UpdateFixture fixture(photoFrame(96, 64), {kJpeg}, {.productProtocol = product});
        const Rect all{0, 0, 64, 96};
        const std::vector<WireRect> update = parseUpdate(fixture.update({all}), product);
        ASSERT_EQ(update.size(), 1u);
        EXPECT_EQ(update[0].encoding, kJpeg);
        EXPECT_GT(jpegPsnr(decodeBody(update[0].body, product), fixture.frame, all), 38.0);
    }
}

TEST(JpegUpdate, TrellTilesGoInlineAsWholeJpegsThatCoverTheUpdateOnce)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        const SessionSettings trell{.productProtocol = product,
                                    .encodings = {.encoders = {.trellJpg = true}}};
        UpdateFixture fixture(photoAndFlatFrame(600, 300), {kJpeg}, trell);
        const Rect all{0, 0, 300, 600};
        const std::vector<WireRect> update = parseUpdate(fixture.update({all}), product);
        EXPECT_EQ(update.size(), 6u);
        expectTilesCover(update, fixture.frame, all, product);
    }
}

TEST(JpegUpdate, NamedTilesSendRepeatedContentAsAReference)
{
    // Two 256 x 256 tiles of the same pixels side by side, then the right one changed.
    Image frame = flatFrame(512, 256, 0x808080);
    const Image photo = photoFrame(256, 256);
    frame.copyRect(&photo, 0, 0, {0, 0, 256, 256});
    frame.copyRect(&photo, 0, 0, {0, 256, 256, 512});
    UpdateFixture fixture(std::move(frame), {kJpeg, kNamedTiles}, kTrell);
    const Rect all{0, 0, 256, 512};

    const std::vector<WireRect> first = parseUpdate(fixture.update({all}), false);
    ASSERT_EQ(encodingsOf(first), (std::vector<int32_t>{kNewNamedTile, kHeldNamedTile}));
    EXPECT_EQ(first[0].id, 1u);
    EXPECT_EQ(first[1].id, 1u);
    EXPECT_GT(jpegPsnr(decodeBody(first[0].body, false), fixture.frame, first[0].rect), 36.0);

    const std::vector<WireRect> again = parseUpdate(fixture.update({all}), false);
    EXPECT_EQ(encodingsOf(again), (std::vector<int32_t>{kHeldNamedTile, kHeldNamedTile}));

    const Image flat = flatFrame(256, 256, 0x446688);
    fixture.frame.copyRect(&flat, 0, 0, {0, 256, 256, 512});
    const std::vector<WireRect> changed = parseUpdate(fixture.update({all}), false);
    ASSERT_EQ(encodingsOf(changed), (std::vector<int32_t>{kHeldNamedTile, kNewNamedTile}));
    EXPECT_EQ(changed[1].id, 2u);
    EXPECT_GT(jpegPsnr(decodeBody(changed[1].body, false), fixture.frame, changed[1].rect),
              40.0);
}

// Every channel of every pixel 0 or 255 at random: eight colours, which the analysis codes at
// quality 95, 4:4:4, into a stream of well over 64 KiB.
Image eightColourNoise(int32_t width, int32_t height)
{
    Image image = noiseFrame(width, height);
    for (size_t i = 0; i < image.byteCount(); ++i)
        image.data()[i] = (image.data()[i] & 1) != 0 ? 0xFF : 0;
    return image;
}

// Grows nothing past the first block, so that only tiles of more than 64 KiB fail.
void* firstBlockOnly(void* block, size_t)
{
    return block == nullptr ? std::malloc(64 * 1024) : nullptr;
}

TEST(JpegUpdate, ATileSetThatFailsHalfWayIsDroppedAndTheRetryIsWhole)
{
    // A flat tile codes small; the other needs more than the first block.
    Image frame = flatFrame(512, 256, 0x336699);
    const Image noise = eightColourNoise(256, 256);
    frame.copyRect(&noise, 0, 0, {0, 256, 256, 512});
    UpdateFixture fixture(std::move(frame), {1, kJpeg}, kTrell);
    RfbProtocol& protocol = fixture.protocol();
    auto* encoder
        = dynamic_cast<TrellJPGEncoder*>(protocol.clientEncodings().encoders()->select(kJpeg));
    ASSERT_NE(encoder, nullptr);
    encoder->setParallel(false);
    encoder->sessionCompressor().useReallocator(firstBlockOnly);
    // A held copy goes out with the update that succeeds, once.
    feedFrame(protocol.clientDamage(), {}, {Move{64, 0, 128, 64, 64, 0}});
    const Rect all{0, 0, 256, 512};

    LogCapture console;
    EXPECT_TRUE(fixture.update({all}).isEmpty());
    EXPECT_EQ(console.errors(), "TrellJPG compression failed for tile 256,0 256x256\n"
                                "encoder produced nothing for 2 tiles - dropping this update\n");
    EXPECT_TRUE(protocol.clientDamage().updateRequested());
    EXPECT_EQ(protocol.clientDamage().moves().count, 1);

    encoder->sessionCompressor().useReallocator(&std::realloc);
    const std::vector<WireRect> retry = parseUpdate(fixture.update({all}), false);
    ASSERT_EQ(retry.size(), 3u);
    EXPECT_EQ(retry[0].encoding, 1);
    expectTilesCover({retry.begin() + 1, retry.end()}, fixture.frame, all, false);
    EXPECT_FALSE(protocol.clientDamage().updateRequested());
    EXPECT_EQ(protocol.clientDamage().moves().count, 0);
}

TEST(JpegUpdate, AFailedTileSetWithNamedTilesEndsTheSession)
{
    UpdateFixture fixture(eightColourNoise(512, 256), {kJpeg, kNamedTiles}, kTrell);
    EncoderSet& encoders = *fixture.protocol().clientEncodings().encoders();
    auto* encoder = dynamic_cast<TrellJPGEncoder*>(encoders.select(kJpeg));
    ASSERT_NE(encoder, nullptr);
    encoder->setParallel(false);
    encoder->sessionCompressor().useReallocator(firstBlockOnly);
    LogCapture console;
    EXPECT_TRUE(fixture.update({{0, 0, 256, 512}}).isEmpty());
    // The cache has filed tiles the client never received: the stream cannot go on.
    EXPECT_FALSE(fixture.harness->peer.isConnected());
}

} // namespace
} // namespace Vonari
