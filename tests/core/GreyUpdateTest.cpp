#include "support/ClientWire.h"
#include "support/ComposedUpdates.h"
#include "support/DiscardingBuffer.h"
#include "support/GreyTileDecoder.h"
#include "support/LogCapture.h"
#include "support/RunningSession.h"
#include "support/SessionTurns.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/Wire.h"

#include "base/Clock.h"
#include "encoders/EncoderSet.h"
#include "encoders/GrayEncoder.h"

#include <dlfcn.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <string>
#include <utility>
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

// The left tile of the picture: busy panels and noise, both coded without loss.
constexpr Rect kLosslessTile{0, 0, 256, 256};

// The client shows the frame's levels: exactly on the tile coded without loss, within the floor
// over the whole screen.
void expectShown(const GreyTileDecoder& client, const Image& frame)
{
    const std::vector<uint8_t> exact = frameLevels(frame, kLosslessTile);
    const std::vector<uint8_t> shownExact = client.levelsOf(kLosslessTile);
    size_t wrong = 0;
    for (size_t i = 0; i < exact.size(); ++i)
        wrong += shownExact[i] != exact[i];
    EXPECT_EQ(wrong, 0u) << "of the tile coded without loss";
    EXPECT_GE(levelPsnr(client.levelsOf(kWholeFrame), frameLevels(frame, kWholeFrame)),
              kJpegFloorDb);
}

// A running session whose client asked for grey pixels, then for copies and grey tiles, and
// draws every update it is sent.
class GreySession
{
public:
    explicit GreySession(bool product)
        : session({.productProtocol = product}, ScriptedCapture::still(picture())),
          wire(product),
          client(kWholeFrame.width(), kWholeFrame.height()),
          product(product),
          frame(picture())
    {
        // SetPixelFormat: 8 bits, depth 8, true colour, the level in red; the maxima are
        // big-endian whatever the link's order.
        Wire message(product);
        message.u8(0).u8(0).u8(0).u8(0);
        message.u8(8).u8(8).u8(0).u8(1).u8(0).u8(255).u8(0).u8(0).u8(0).u8(0);
        message.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
        EXPECT_TRUE(session.deliver(message.bytes));
        EXPECT_TRUE(session.deliver(wire.setEncodings({kCopyRect, GrayEncoder::kListedEncoding})));
    }

    // The update answering a request for area, drawn on the client.
    void request(bool incremental, const Rect& area)
    {
        const QByteArray bytes = session.answer(incremental, area);
        ASSERT_FALSE(bytes.isEmpty()) << "no update";
        EXPECT_TRUE(client.drawUpdate(
            {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())}, product))
            << client.failure;
    }

    // The capture's next frame copies the area, as a window moved on the screen, with the
    // tile that holds it damaged; the session holds that frame once this returns.
    void move(const Move& move, const Rect& damaged)
    {
        const Image before = frame;
        frame.copyRect(&before, move.left - move.dx, move.top - move.dy, move.destination());
        ScriptedCapture::Turn moved = ScriptedCapture::still(frame);
        moved.damage.add(damaged);
        moved.moves.moves[0] = move;
        moved.moves.count = 1;
        session.capture->setIdle(ScriptedCapture::still(frame));
        session.capture->push(std::move(moved));
        EXPECT_TRUE(waitTurnPublished(*session.capture));
        EXPECT_TRUE(waitSessionRounds(*session.harness.protocol));
    }

    RunningSession session;
    const ClientWire wire;
    GreyTileDecoder client;
    bool product;
    Image frame; // what the capture shows
};

TEST(GreyUpdate, AGreyClientIsSentTilesThatDrawTheFramesLevels)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "product protocol" : "plain RFB");
        GreySession grey(product);
        grey.request(false, kWholeFrame);
        EXPECT_EQ(grey.client.drawn(GreyTileDecoder::kLossless), 1);
        EXPECT_EQ(grey.client.drawn(GreyTileDecoder::kJpeg), 1);
        expectShown(grey.client, grey.frame);

        // A window moves down and right within the left tile, which is then edited: the copy
        // goes first, and the tile as a difference against what the copy left.
        setFramePixel(grey.frame, 50, 50, 0x00FF00);
        grey.move(Move{30, 40, 130, 100, 20, 30}, kLosslessTile);
        grey.request(true, kWholeFrame);
        EXPECT_EQ(grey.client.drawn(GreyTileDecoder::kDelta), 1);
        expectShown(grey.client, grey.frame);
        // The copy went out once.
        EXPECT_TRUE(grey.session.answer(true, kWholeFrame).isEmpty());
    }
}

// The grey encoder under the update composer, with a client that draws what it is sent.
struct GreyComposer
{
    GreyComposer()
        : updates(picture(), kGrey8),
          encoder(&updates.out, kGrey8, nullptr, EncoderSet::kDefaultJpegQuality,
                  EncoderSettings{}, Clock::steady()),
          client(kWholeFrame.width(), kWholeFrame.height())
    {
    }

    // Encodes and draws the update for list; false when its tile set failed.
    bool send(const std::vector<Rect>& list)
    {
        if (!updates.compose(encoder, list))
            return false;
        const QByteArray bytes = updates.writeUpdate(encoder);
        EXPECT_TRUE(client.drawUpdate(
            {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())}, false))
            << client.failure;
        return true;
    }

    // The frame and the next update copy the area, as a window moved on the screen.
    void move(const Move& move)
    {
        const Image before = updates.frame;
        updates.frame.copyRect(&before, move.left - move.dx, move.top - move.dy,
                               move.destination());
        updates.addMove(move);
    }

    // The client shows the frame's levels: exactly wherever the encoder knows what it holds,
    // within the floor over the whole screen.
    void expectFrameShown()
    {
        const GrayModel& model = encoder.clientModel();
        const std::vector<uint8_t> wanted = frameLevels(updates.frame, kWholeFrame);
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

    ComposedUpdates updates;
    GrayEncoder encoder;
    GreyTileDecoder client;
};

TEST(GreyUpdate, ATileSetThatFailsIsDroppedAndTheRetryDrawsWhole)
{
    GreyComposer grey;
    ASSERT_TRUE(grey.send({kWholeFrame}));
    grey.expectFrameShown();

    // The busy part goes as a JPEG without zstd; the noise has no form left.
    const std::vector<Rect> list = {kNoisePatch, {0, 0, 200, 256}};
    // A copy onto its own source: noted twice, it would move the levels twice.
    grey.move(Move{40, 30, 140, 90, 10, 5});
    setFramePixel(grey.updates.frame, 20, 20, 0x000000);
    const Image noise = noiseFrame(kNoisePatch.width(), kNoisePatch.height(), 7);
    grey.updates.frame.copyRect(&noise, 0, 0, kNoisePatch);
    zstdFails = true;
    LogCapture console;
    EXPECT_FALSE(grey.send(list));
    zstdFails = false;
    EXPECT_EQ(console.errors(),
              "grayscale coder produced nothing for 2 tiles\n"
              "encoder produced nothing for 2 tiles - dropping this update\n");
    EXPECT_TRUE(grey.updates.out.take().empty());
    EXPECT_TRUE(grey.updates.damage.updateRequested());
    EXPECT_EQ(grey.updates.damage.moves().count, 1);

    // The copy goes again with the retry; the encoder, having forgotten the client's screen,
    // sends no difference against it.
    ASSERT_TRUE(grey.send(list));
    EXPECT_EQ(grey.client.drawn(GreyTileDecoder::kDelta), 0);
    EXPECT_FALSE(grey.updates.damage.updateRequested());
    EXPECT_EQ(grey.updates.damage.moves().count, 0);
    grey.expectFrameShown();

    // What the retry sent is known again.
    setFramePixel(grey.updates.frame, 100, 100, 0xFFFFFF);
    ASSERT_TRUE(grey.send({{0, 0, 200, 256}}));
    EXPECT_EQ(grey.client.drawn(GreyTileDecoder::kDelta), 1);
    grey.expectFrameShown();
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
