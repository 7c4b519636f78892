#include "support/DamageFeed.h"
#include "support/DiscardingBuffer.h"
#include "support/GreyTileDecoder.h"
#include "support/LogCapture.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/UpdateFixture.h"

#include "base/Clock.h"
#include "encoders/EncoderSet.h"
#include "encoders/GrayEncoder.h"

#include <dlfcn.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// While set, every zstd compression of the server's fails.
std::atomic<bool> zstdFails{false};

} // namespace
} // namespace Vonari

// Stands in for the library's own in this test program, so that a tile can fail to be coded.
// A failing call still goes through the library, given no room to write, so that the context
// is left as after any error of its own.
size_t ZSTD_compress2(ZSTD_CCtx* context, void* dst, size_t capacity, const void* src,
                      size_t size)
{
    using Compress = size_t (*)(ZSTD_CCtx*, void*, size_t, const void*, size_t);
    static const auto library = reinterpret_cast<Compress>(dlsym(RTLD_NEXT, "ZSTD_compress2"));
    return library(context, dst, Vonari::zstdFails.load() ? 0 : capacity, src, size);
}

namespace Vonari {
namespace {

constexpr int32_t kCopyRect = 1;
// The grainy photograph's grey JPEG tile measures 44 dB.
constexpr double kJpegFloorDb = 36.0;
constexpr Rect kWholeFrame{0, 0, 256, 512};
// Noise too small for a JPEG to be smaller than its raw levels: without zstd it cannot be coded.
constexpr Rect kNoisePatch{200, 200, 248, 248};

// Busy panels on the left tile with a patch of noise, a grainy photograph on the right one.
Image picture()
{
    Image frame = busyFrame(kWholeFrame.width(), kWholeFrame.height());
    const Image photo = photoFrame(256, 256);
    frame.copyRect(&photo, 0, 0, {0, 256, 256, 512});
    const Image noise = noiseFrame(kNoisePatch.width(), kNoisePatch.height());
    frame.copyRect(&noise, 0, 0, kNoisePatch);
    return frame;
}

// A session whose client asked for grey pixels, then for copies and grey tiles, and draws
// every update it is sent.
class GreySession
{
public:
    explicit GreySession(bool product)
        : fixture(picture(), {}, {.productProtocol = product})
        , client(kWholeFrame.width(), kWholeFrame.height())
        , product(product)
    {
        // SetPixelFormat: 8 bits, depth 8, true colour, the level in red; the maxima are
        // big-endian whatever the link's order.
        Wire message(fixture.little());
        message.u8(0).u8(0).u8(0).u8(0);
        message.u8(8).u8(8).u8(0).u8(1).u8(0).u8(255).u8(0).u8(0).u8(0).u8(0);
        message.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
        fixture.harness->send(message.bytes);
        LogCapture console;
        EXPECT_TRUE(fixture.protocol().readMessage());
        fixture.listEncodings({kCopyRect, GrayEncoder::kListedEncoding});
    }

    RfbProtocol& protocol() { return fixture.protocol(); }

    // The update for list, drawn on the client; what it put on the link.
    QByteArray send(std::vector<Rect> list)
    {
        const QByteArray bytes = fixture.update(std::move(list));
        if (!bytes.isEmpty()) {
            EXPECT_TRUE(client.drawUpdate(
                {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())},
                product))
                << client.failure;
        }
        return bytes;
    }

    // The frame and the next update copy the area, as a window moved on the screen.
    void move(const Move& move)
    {
        const Image before = fixture.frame;
        fixture.frame.copyRect(&before, move.left - move.dx, move.top - move.dy,
                               move.destination());
        feedFrame(protocol().clientDamage(), {}, {move});
    }

    // The client shows the frame's levels: exactly wherever the encoder knows what it holds,
    // within the floor over the whole screen.
    void expectFrameShown()
    {
        const auto* encoder = dynamic_cast<const GrayEncoder*>(
            protocol().clientEncodings().encoders()->findEncoder(GrayEncoder::kListedEncoding));
        ASSERT_NE(encoder, nullptr);
        const GrayModel& model = encoder->clientModel();
        const std::vector<uint8_t> wanted = frameLevels(fixture.frame, kWholeFrame);
        const std::vector<uint8_t> shown = client.levelsOf(kWholeFrame);
        ASSERT_EQ(model.known.size(), wanted.size());
        size_t known = 0;
        size_t wrong = 0;
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (model.known[i] == 0)
                continue;
            ++known;
            wrong += shown[i] != wanted[i] || model.plane[i] != wanted[i];
        }
        EXPECT_GT(known, 0u);
        EXPECT_EQ(wrong, 0u) << "of " << known << " known pixels";
        EXPECT_GE(levelPsnr(shown, wanted), kJpegFloorDb);
    }

    UpdateFixture fixture;
    GreyTileDecoder client;
    bool product;
};

TEST(GreyUpdate, AGreyClientIsSentTilesThatDrawTheFramesLevels)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        GreySession session(product);
        EncoderSet& encoders = *session.protocol().clientEncodings().encoders();
        ASSERT_NE(dynamic_cast<GrayEncoder*>(encoders.select(GrayEncoder::kListedEncoding)),
                  nullptr);
        session.send({kWholeFrame});
        EXPECT_EQ(session.client.drawn(GreyTileDecoder::kLossless), 1);
        EXPECT_EQ(session.client.drawn(GreyTileDecoder::kJpeg), 1);
        session.expectFrameShown();

        // A window moves down and right within the left tile, which is then edited: the copy
        // goes first, and the tile as a difference against what the copy left.
        session.move(Move{30, 40, 130, 100, 20, 30});
        setFramePixel(session.fixture.frame, 50, 50, 0x00FF00);
        session.send({{0, 0, 256, 256}});
        EXPECT_EQ(session.client.drawn(GreyTileDecoder::kDelta), 1);
        EXPECT_EQ(session.protocol().clientDamage().moves().count, 0);
        session.expectFrameShown();
    }
}

TEST(GreyUpdate, ATileSetThatFailsIsDroppedAndTheRetryDrawsWhole)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        GreySession session(product);
        session.send({kWholeFrame});
        session.expectFrameShown();

        // The busy part goes as a JPEG without zstd; the noise has no form left.
        const std::vector<Rect> list = {kNoisePatch, {0, 0, 200, 256}};
        // A copy onto its own source: noted twice, it would move the levels twice.
        session.move(Move{40, 30, 140, 90, 10, 5});
        setFramePixel(session.fixture.frame, 20, 20, 0x000000);
        const Image noise = noiseFrame(kNoisePatch.width(), kNoisePatch.height(), 7);
        session.fixture.frame.copyRect(&noise, 0, 0, kNoisePatch);
        zstdFails = true;
        LogCapture console;
        EXPECT_TRUE(session.send(list).isEmpty());
        zstdFails = false;
        EXPECT_EQ(console.errors(),
                  "grayscale coder produced nothing for 2 tiles\n"
                  "encoder produced nothing for 2 tiles - dropping this update\n");
        EXPECT_TRUE(session.protocol().clientDamage().updateRequested());
        EXPECT_EQ(session.protocol().clientDamage().moves().count, 1);

        // The copy goes again with the retry; the encoder, having forgotten the client's
        // screen, sends no difference against it.
        EXPECT_FALSE(session.send(list).isEmpty());
        EXPECT_EQ(session.client.drawn(GreyTileDecoder::kDelta), 0);
        EXPECT_FALSE(session.protocol().clientDamage().updateRequested());
        EXPECT_EQ(session.protocol().clientDamage().moves().count, 0);
        session.expectFrameShown();

        // What the retry sent is known again.
        setFramePixel(session.fixture.frame, 100, 100, 0xFFFFFF);
        session.send({{0, 0, 200, 256}});
        EXPECT_EQ(session.client.drawn(GreyTileDecoder::kDelta), 1);
        session.expectFrameShown();
    }
}

// The encoder alone, here because a tile can only be made to fail in this program.
TEST(GrayTileFailure, ATileThatCannotBeCodedFailsTheSetAndLeavesTheModelAsItWas)
{
    Image wider = busyFrame(kWholeFrame.width() + 8, kWholeFrame.height());
    const Image noise = noiseFrame(kNoisePatch.width(), kNoisePatch.height());
    wider.copyRect(&noise, 0, 0, kNoisePatch);
    const Image frame = picture();
    struct Case
    {
        const char* name;
        const Image* frame;
        std::vector<Rect> tiles;
        const char* message;
    };
    const Case kCases[] = {
        {"one tile, on the session thread", &frame, {kNoisePatch},
         "grayscale coder produced nothing for 1 tiles\n"},
        {"two tiles, on the pool", &frame, {{0, 0, 64, 64}, kNoisePatch},
         "grayscale coder produced nothing for 2 tiles\n"},
        {"a frame of another size", &wider, {{0, 0, 64, 64}, kNoisePatch},
         "grayscale coder produced nothing for 2 tiles\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DiscardingBuffer buffer;
        GrayEncoder encoder(&buffer, kGrey8, nullptr, EncoderSet::kDefaultJpegQuality,
                            EncoderSettings{}, Clock::steady());
        std::vector<Encoder::TilePayload> payloads;
        ASSERT_TRUE(encoder.encodeTileSet({{0, 0, 128, 256}}, &frame, payloads));
        const GrayModel before = encoder.clientModel();
        const uint64_t updates = encoder.statistics().updates;

        zstdFails = true;
        LogCapture console;
        EXPECT_FALSE(encoder.encodeTileSet(c.tiles, c.frame, payloads));
        zstdFails = false;
        EXPECT_EQ(console.errors(), c.message);
        EXPECT_TRUE(payloads.empty());
        const GrayModel& after = encoder.clientModel();
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.height, before.height);
        EXPECT_TRUE(after.plane == before.plane) << "the levels changed";
        EXPECT_TRUE(after.known == before.known) << "the knowledge changed";
        EXPECT_EQ(encoder.statistics().updates, updates);
    }
}

} // namespace
} // namespace Vonari
