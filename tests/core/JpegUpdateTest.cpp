#include "support/ClientWire.h"
#include "support/ComposedUpdates.h"
#include "support/JpegDecoder.h"
#include "support/LogCapture.h"
#include "support/RunningSession.h"
#include "support/SessionTurns.h"
#include "support/SyntheticFrames.h"
#include "support/WireUpdate.h"

#include "encoders/TrellJPGEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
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

// A running session showing picture to a client that listed the encodings.
class JpegSession
{
public:
    JpegSession(const Image& picture, std::initializer_list<int32_t> encodings,
                const SessionSettings& settings = {})
        : session(settings, ScriptedCapture::showing(picture)), wire(settings.productProtocol)
    {
        frame.copyFrom(&picture);
        EXPECT_TRUE(session.deliver(wire.setEncodings(encodings)));
    }

    // What the session wrote for a request for the whole of area.
    QByteArray update(const Rect& area) { return session.answer(false, area); }

    // The capture shows picture from its next grab on, and the session holds it.
    void show(const Image& picture)
    {
        frame.copyFrom(&picture);
        session.capture->setIdle(ScriptedCapture::showing(picture));
        EXPECT_TRUE(waitTurnPublished(*session.capture));
    }

    RunningSession session;
    const ClientWire wire;
    Image frame; // what the capture shows
};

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
        JpegSession jpeg(photoFrame(96, 64), {kJpeg}, {.productProtocol = product});
        const Rect all{0, 0, 64, 96};
        const std::vector<WireRect> update = parseUpdate(jpeg.update(all), product);
        ASSERT_EQ(update.size(), 1u);
        EXPECT_EQ(update[0].encoding, kJpeg);
        EXPECT_GT(jpegPsnr(decodeBody(update[0].body, product), jpeg.frame, all), 38.0);
    }
}

TEST(JpegUpdate, TrellTilesGoInlineAsWholeJpegsThatCoverTheUpdateOnce)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        const SessionSettings trell{.productProtocol = product,
                                    .encodings = {.encoders = {.trellJpg = true}}};
        JpegSession jpeg(photoAndFlatFrame(600, 300), {kJpeg}, trell);
        const Rect all{0, 0, 300, 600};
        const std::vector<WireRect> update = parseUpdate(jpeg.update(all), product);
        EXPECT_EQ(update.size(), 6u);
        expectTilesCover(update, jpeg.frame, all, product);
    }
}

TEST(JpegUpdate, NamedTilesSendRepeatedContentAsAReference)
{
    // Two 256 x 256 tiles of the same pixels side by side, then the right one changed.
    Image frame = flatFrame(512, 256, 0x808080);
    const Image photo = photoFrame(256, 256);
    frame.copyRect(&photo, 0, 0, {0, 0, 256, 256});
    frame.copyRect(&photo, 0, 0, {0, 256, 256, 512});
    JpegSession jpeg(frame, {kJpeg, kNamedTiles}, kTrell);
    const Rect all{0, 0, 256, 512};

    const std::vector<WireRect> first = parseUpdate(jpeg.update(all), false);
    ASSERT_EQ(encodingsOf(first), (std::vector<int32_t>{kNewNamedTile, kHeldNamedTile}));
    EXPECT_EQ(first[0].id, 1u);
    EXPECT_EQ(first[1].id, 1u);
    EXPECT_GT(jpegPsnr(decodeBody(first[0].body, false), jpeg.frame, first[0].rect), 36.0);

    const std::vector<WireRect> again = parseUpdate(jpeg.update(all), false);
    EXPECT_EQ(encodingsOf(again), (std::vector<int32_t>{kHeldNamedTile, kHeldNamedTile}));

    const Image flat = flatFrame(256, 256, 0x446688);
    frame.copyRect(&flat, 0, 0, {0, 256, 256, 512});
    jpeg.show(frame);
    const std::vector<WireRect> changed = parseUpdate(jpeg.update(all), false);
    ASSERT_EQ(encodingsOf(changed), (std::vector<int32_t>{kHeldNamedTile, kNewNamedTile}));
    EXPECT_EQ(changed[1].id, 2u);
    EXPECT_GT(jpegPsnr(decodeBody(changed[1].body, false), jpeg.frame, changed[1].rect), 40.0);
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

// The tile encoder alone, its compressor's memory growth as the test sets it.
std::unique_ptr<TrellJPGEncoder> serialTileEncoder(IBuffer& out)
{
    auto encoder = std::make_unique<TrellJPGEncoder>(&out, kFrameFormat, nullptr,
                                                     EncoderSettings{.trellJpg = true});
    encoder->setParallel(false);
    encoder->sessionCompressor().useReallocator(firstBlockOnly);
    return encoder;
}

TEST(JpegUpdate, ATileSetThatFailsHalfWayIsDroppedAndTheRetryIsWhole)
{
    // A flat tile codes small; the other needs more than the first block.
    Image frame = flatFrame(512, 256, 0x336699);
    const Image noise = eightColourNoise(256, 256);
    frame.copyRect(&noise, 0, 0, {0, 256, 256, 512});
    ComposedUpdates updates(std::move(frame));
    const std::unique_ptr<TrellJPGEncoder> encoder = serialTileEncoder(updates.out);
    // A held copy goes out with the update that succeeds, once.
    updates.addMove(Move{64, 0, 128, 64, 64, 0});

    LogCapture console;
    EXPECT_FALSE(updates.compose(*encoder, {updates.whole}));
    EXPECT_EQ(console.errors(), "TrellJPG compression failed for tile 256,0 256x256\n"
                                "encoder produced nothing for 2 tiles - dropping this update\n");
    EXPECT_TRUE(updates.out.take().empty());
    EXPECT_TRUE(updates.damage.updateRequested());
    EXPECT_EQ(updates.damage.moves().count, 1);
    EXPECT_EQ(updates.drops, 0);

    encoder->sessionCompressor().useReallocator(&std::realloc);
    ASSERT_TRUE(updates.compose(*encoder, {updates.whole}));
    const std::vector<WireRect> retry = parseUpdate(updates.writeUpdate(*encoder), false);
    ASSERT_EQ(retry.size(), 3u);
    EXPECT_EQ(retry[0].encoding, 1);
    expectTilesCover({retry.begin() + 1, retry.end()}, updates.frame, updates.whole, false);
    EXPECT_FALSE(updates.damage.updateRequested());
    EXPECT_EQ(updates.damage.moves().count, 0);
}

TEST(JpegUpdate, AFailedTileSetWithNamedTilesEndsTheSession)
{
    ComposedUpdates updates(eightColourNoise(512, 256));
    const std::unique_ptr<TrellJPGEncoder> encoder = serialTileEncoder(updates.out);
    updates.composer.setNamedTiles(true);
    LogCapture console;
    EXPECT_FALSE(updates.compose(*encoder, {updates.whole}, true));
    // The cache has filed tiles the client never received: the stream cannot go on.
    EXPECT_EQ(updates.drops, 1);
}

} // namespace
} // namespace Vonari
