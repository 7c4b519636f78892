#include "support/ClientWire.h"
#include "support/ComposedUpdates.h"
#include "support/FlightTestReader.h"
#include "support/LogCapture.h"
#include "support/RunningSession.h"
#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/Wire.h"
#include "support/WireUpdate.h"

#include "encoders/EncoderSet.h"
#include "encoders/RawEncoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

std::vector<Rect> sorted(std::vector<Rect> rects)
{
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
        return std::tie(a.top, a.left, a.bottom, a.right)
            < std::tie(b.top, b.left, b.bottom, b.right);
    });
    return rects;
}

// The values of kind among records, in the order they were recorded.
std::vector<uint32_t> recorded(const std::vector<FlightRecord>& records, FlightKind kind)
{
    std::vector<uint32_t> values;
    for (const FlightRecord& record : records)
        if (record.kind == uint16_t(kind))
            values.push_back(record.value);
    return values;
}

// The serials of the updates written since reader connected, as the recorder has them.
std::vector<uint32_t> updateSerials(FlightTestReader& reader)
{
    return recorded(reader.drain(), FlightKind::Update);
}

// A running session on a still capture of the picture, whose client listed the encodings and
// has had the whole picture, so that the session holds no request of its own.
struct StillSession
{
    StillSession(const Image& picture, const std::vector<int32_t>& encodings,
                 const SessionSettings& settings = {})
        : session(settings, ScriptedCapture::still(picture)), wire(settings.productProtocol)
    {
        EXPECT_TRUE(session.deliver(wire.setEncodings(encodings)));
        EXPECT_FALSE(session.answer(false, {0, 0, picture.height, picture.width}).isEmpty());
    }

    // The capture's next frame is picture, with that damage and those moves; the session has
    // it once this returns.
    void play(const Image& picture, const std::vector<Rect>& damage, const MoveList& moves = {})
    {
        ScriptedCapture::Turn turn = ScriptedCapture::still(picture);
        for (const Rect& rect : damage)
            turn.damage.add(rect);
        turn.moves = moves;
        session.capture->setIdle(ScriptedCapture::still(picture));
        session.capture->push(std::move(turn));
        EXPECT_TRUE(waitTurnPublished(*session.capture));
    }

    // The server's pointer position, posted to the session as the server posts it.
    void pointerAt(int32_t x, int32_t y)
    {
        RfbProtocol& protocol = *session.harness.protocol;
        protocol.postTask([&protocol, x, y] { protocol.sendPointerPos(x, y); });
        EXPECT_TRUE(waitSessionRounds(protocol));
    }

    RunningSession session;
    const ClientWire wire;
};

TEST(FramebufferUpdate, RawRectanglesAreByteExactInEitherByteOrder)
{
    for (const bool little : {false, true}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        StillSession still(noiseFrame(16, 12), {0}, {.productProtocol = little});
        const Image after = noiseFrame(16, 12, 2);
        // Far enough apart for the damage to stay two rectangles; how the composer cuts
        // overlapping ones is its own test.
        const Rect first{1, 2, 4, 5};
        const Rect second{8, 9, 11, 14};
        still.play(after, {first, second});
        FlightTestReader reader;
        const QByteArray sent = still.session.answer(true, {0, 0, 12, 16});

        Wire expected(little);
        expected.header(2);
        for (const Rect& r : {first, second})
            expected.rect(r, 0).pixels(after, r);
        EXPECT_EQ(sent.toHex(' '), expected.bytes.toHex(' '));

        const std::vector<FlightRecord> records = reader.drain();
        // The session's second update, after the one that showed the whole picture.
        EXPECT_EQ(recorded(records, FlightKind::Update), std::vector<uint32_t>{2});
        // The size the flow control's budget learns is what went on the link.
        EXPECT_EQ(recorded(records, FlightKind::Frame),
                  std::vector<uint32_t>{uint32_t(sent.size())});
        EXPECT_TRUE(still.session.answer(true, {0, 0, 12, 16}).isEmpty())
            << "the request was answered and nothing more is owed";
    }
}

// On a still screen: the damage owed goes out once a request covers it, without waiting for the
// screen to change again.
TEST(FramebufferUpdate, DamageOutsideTheRequestAreaWaitsForARequestThatCoversIt)
{
    StillSession still(noiseFrame(16, 16), {0});
    still.play(noiseFrame(16, 16, 2),
               {{2, 2, 6, 6},
                {6, 4, 12, 10},   // half inside the first request
                {10, 0, 20, 4}}); // outside it, and partly beyond the frame

    const std::vector<WireRect> first = parseUpdate(still.session.answer(true, {0, 0, 8, 16}),
                                                    false);
    EXPECT_EQ(rectsOf(first), (std::vector<Rect>{{2, 2, 6, 6}, {6, 4, 8, 10}}));

    const std::vector<WireRect> second
        = parseUpdate(still.session.answer(true, {0, 0, 16, 16}), false);
    EXPECT_EQ(sorted(rectsOf(second)), (std::vector<Rect>{{8, 4, 12, 10}, {10, 0, 16, 4}}));
    EXPECT_TRUE(still.session.answer(true, {0, 0, 16, 16}).isEmpty()) << "nothing more is owed";
}

// On the composer and the damage alone: a session's loop caps the damage it merges well below
// what one update takes.
TEST(FramebufferUpdate, MoreThan150RectanglesSendTheLargestAndCarryTheRest)
{
    ComposedUpdates updates(noiseFrame(200, 200));
    RawEncoder raw(&updates.out, kFrameFormat, nullptr);
    // One per row, each a pixel longer than the one above it.
    std::vector<Rect> list;
    for (int32_t i = 0; i < 200; ++i)
        list.push_back({i, 0, i + 1, i + 1});

    ASSERT_TRUE(updates.compose(raw, list));
    const std::vector<WireRect> first = parseUpdate(updates.writeUpdate(raw), false);
    ASSERT_EQ(first.size(), 150u);
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i].rect, list[199 - i]) << "largest first, at " << i;
    const std::vector<Rect> smallest(list.begin(), list.begin() + 50);
    EXPECT_EQ(sorted(updates.damage.damage().rects), smallest);

    ASSERT_TRUE(updates.compose(raw, updates.damage.damage().rects));
    const std::vector<WireRect> second = parseUpdate(updates.writeUpdate(raw), false);
    EXPECT_EQ(sorted(rectsOf(second)), smallest);
    EXPECT_TRUE(updates.damage.damage().isEmpty());
}

TEST(FramebufferUpdate, HeldMovesGoOutAsCopyRectAheadOfThePixels)
{
    const Image before = noiseFrame(16, 8);
    StillSession still(before, {1, 0});
    // The top left 4 x 4 block reappears 8 pixels to the right, and the bottom half changes.
    Image after = noiseFrame(16, 8, 3);
    after.copyRect(&before, 0, 0, {0, 0, 4, 16});
    after.copyRect(&before, 0, 0, {0, 8, 4, 12});
    MoveList moves;
    moves.moves[0] = Move{8, 0, 12, 4, 8, 0};
    moves.count = 1;
    const Rect bottom{4, 0, 8, 16};
    still.play(after, {bottom}, moves);
    const QByteArray sent = still.session.answer(true, {0, 0, 8, 16});

    Wire expected(false);
    expected.header(2);
    expected.rect({0, 8, 4, 12}, 1).u16(0).u16(0);
    expected.rect(bottom, 0).pixels(after, bottom);
    EXPECT_EQ(sent.toHex(' '), expected.bytes.toHex(' '));
    EXPECT_TRUE(still.session.answer(true, {0, 0, 8, 16}).isEmpty()) << "the copy went out once";
}

TEST(FramebufferUpdate, RectanglesComeAsCopiesMarkPixelsThenPointerAndAllCount)
{
    const Image before = noiseFrame(16, 8);
    StillSession still(before, {1, 0, -350, -232}, {.cursorPipeline = true});
    MoveList moves;
    moves.moves[0] = Move{8, 0, 12, 4, 8, 0};
    moves.count = 1;
    // Serials from 2: the session's first update showed the whole picture.
    for (uint32_t serial = 2; serial <= 3; ++serial) {
        SCOPED_TRACE(serial);
        Image after = noiseFrame(16, 8, serial);
        after.copyRect(&before, 0, 0, {0, 0, 4, 4});
        after.copyRect(&before, 0, 0, {0, 8, 4, 12});
        // Two changes too far apart to be merged.
        still.play(after, {{4, 0, 8, 4}, {4, 12, 8, 16}}, moves);
        const int32_t y = int32_t(4 + serial);
        still.pointerAt(3, y);
        FlightTestReader reader;
        const std::vector<WireRect> sent
            = parseUpdate(still.session.answer(true, {0, 0, 8, 16}), false);
        EXPECT_EQ(encodingsOf(sent), (std::vector<int32_t>{1, -350, 0, 0, -232}));
        ASSERT_EQ(sent.size(), 5u);

        Wire mark(false);
        mark.u16(0).u32(serial);
        EXPECT_EQ(sent[1].rect, Rect{});
        EXPECT_EQ(sent[1].body.left(6).toHex(' '), mark.bytes.toHex(' '));
        EXPECT_EQ(sent[4].rect, (Rect{y, 3, y, 3}));
        EXPECT_EQ(updateSerials(reader), std::vector<uint32_t>{serial});
    }
    // With nothing new, the request may be answered by an idle mark alone.
    const QByteArray idle = still.session.answer(true, {0, 0, 8, 16});
    if (!idle.isEmpty()) {
        EXPECT_EQ(encodingsOf(parseUpdate(idle, false)), std::vector<int32_t>{-350})
            << "the pointer went out once";
    }
}

struct ColourCase
{
    const char* name;
    PixelFormat client;
    uint32_t pixel; // as B, G, R, X bytes from the lowest
    bool matrix;
    bool grey;
    bool night;
    bool quantize;
    std::vector<uint8_t> expected;
};

TEST(FramebufferUpdate, ColourPassesApplyInOrderToTheClientPixels)
{
    // B 41, G 62, R 203. The matrix keeps 60 % of each channel: B 25, G 37, R 122. Grey of
    // that is (25 + 2 x 37 + 122) >> 2 = 55, of the unchanged pixel 92. Night halves every
    // byte, the fourth included; quantising drops the two low bits of every byte.
    constexpr uint32_t kPixel = 0x00CB3E29;
    const ColourCase cases[] = {
        {"none", kFrameFormat, kPixel, false, false, false, false, {41, 62, 203, 0}},
        {"matrix", kFrameFormat, kPixel, true, false, false, false, {25, 37, 122, 0}},
        {"grey", kFrameFormat, kPixel, false, true, false, false, {92, 92, 92, 255}},
        {"night", kFrameFormat, kPixel, false, false, true, false, {20, 31, 101, 0}},
        {"quantize", kFrameFormat, kPixel, false, false, false, true, {40, 60, 200, 0}},
        {"matrix then grey", kFrameFormat, kPixel, true, true, false, false, {55, 55, 55, 255}},
        {"night then quantize", kFrameFormat, kPixel, false, false, true, true, {20, 28, 100, 0}},
        {"all", kFrameFormat, kPixel, true, true, true, true, {24, 24, 24, 124}},
        {"translated", kRgb565, 0x00FF0000, false, false, false, false, {0x00, 0xF8}},
        {"translated then night", kRgb565, 0x00FF0000, false, false, true, false, {0x00, 0x78}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ColorEffectSettings effects{
            .colorMatrixEnabled = c.matrix,
            .colorMatrix = {{{0.6f, 0, 0, 0}, {0, 0.6f, 0, 0}, {0, 0, 0.6f, 0}}},
            .grayMode = c.grey,
            .grayRed = true,
            .grayGreen = true,
            .grayBlue = true,
            .nightMode = c.night,
            .nightPercent = 50,
            .quantize = c.quantize,
        };
        RunningSession session({.colorEffects = effects},
                               ScriptedCapture::still(flatFrame(4, 2, c.pixel)));
        ASSERT_TRUE(session.deliver(ClientWire::setPixelFormat(c.client)));

        const int bytesPerPixel = c.client.bpp / 8;
        const std::vector<WireRect> sent
            = parseUpdate(session.answer(false, {0, 1, 2, 3}), false, bytesPerPixel);
        ASSERT_EQ(sent.size(), 1u);
        QByteArray expected;
        for (int i = 0; i < 4; ++i)
            expected.append(reinterpret_cast<const char*>(c.expected.data()), bytesPerPixel);
        EXPECT_EQ(sent[0].body.toHex(' '), expected.toHex(' '));
    }
}

TEST(FramebufferUpdate, RectanglesAreCutToTheFrameAndOneOutsideItBringsAFullRefresh)
{
    const Image picture = noiseFrame(8, 6);
    StillSession still(picture, {0});
    // The capture's damage reaches past its frame, as a plug-in's may while its size changes.
    still.play(noiseFrame(8, 6, 2), {{4, 6, 10, 12}, {20, 20, 30, 30}});
    const Rect beyond{0, 0, 40, 40};
    LogCapture console;
    const QByteArray sent = still.session.answer(true, beyond);
    EXPECT_EQ(console.output(), "clipped 1 rect(s) to the current framebuffer (8x6)\n");
    EXPECT_EQ(rectsOf(parseUpdate(sent, false)), (std::vector<Rect>{{4, 6, 6, 8}}));

    const Rect whole{0, 0, 6, 8};
    EXPECT_EQ(rectsOf(parseUpdate(still.session.answer(true, whole), false)),
              std::vector<Rect>{whole})
        << "the dropped rectangle is owed as a whole frame";
    EXPECT_TRUE(still.session.answer(true, whole).isEmpty()) << "the refresh went out once";
}

TEST(FramebufferUpdate, WithoutAFrameTheRequestStaysPendingAndTheFirstFrameGoesOutWhole)
{
    const Image picture = noiseFrame(8, 6);
    ScriptedCapture::Turn dark = ScriptedCapture::still(picture);
    dark.produces = false;
    RunningSession session({}, dark);
    const ClientWire wire(false);
    ASSERT_TRUE(session.deliver(wire.setEncodings({1, 0})));
    const Rect whole{0, 0, 6, 8};
    EXPECT_TRUE(session.answer(false, whole).isEmpty()) << "an update without a frame";

    // The first frame's damage and copy are less than the client asked for.
    ScriptedCapture::Turn first = ScriptedCapture::still(picture);
    first.damage.add({0, 0, 2, 2});
    first.moves.moves[0] = Move{4, 0, 8, 4, 4, 0};
    first.moves.count = 1;
    session.capture->push(std::move(first));
    ASSERT_TRUE(waitTurnPublished(*session.capture));
    ASSERT_TRUE(waitSessionRounds(*session.harness.protocol));
    const auto update = parseUpdate(session.harness.peer.takeWritten(), false);
    EXPECT_EQ(rectsOf(update), std::vector<Rect>{whole});
    EXPECT_EQ(encodingsOf(update), std::vector<int32_t>{0});
}

TEST(FramebufferUpdate, PendingPointerWithoutDamageIsAnUpdateOfItsOwn)
{
    StillSession still(noiseFrame(8, 6), {0, -232}, {.cursorPipeline = true});
    still.pointerAt(300, 70);
    EXPECT_EQ(still.session.answer(true, {0, 0, 6, 8}).toHex(' '),
              QByteArray::fromHex("00 00 0001 012c 0046 0000 0000 ffffff18").toHex(' '));
    EXPECT_TRUE(still.session.answer(true, {0, 0, 6, 8}).isEmpty()) << "the pointer went out once";
    still.pointerAt(300, 70);
    EXPECT_TRUE(still.session.answer(true, {0, 0, 6, 8}).isEmpty())
        << "the client shows it already";
}

TEST(FramebufferUpdate, PointerPositionsAreQueuedUnlessTheClientShowsThemAlready)
{
    struct PointerCase
    {
        const char* name;
        bool pipeline;
        bool listed;
        bool alreadyPending; // (9, 9) waits to be written
        int32_t x;
        int32_t y;
        bool queued;
        uint16_t pendingX; // of the position the next update carries
    };
    // The client shows (5, 5).
    const PointerCase cases[] = {
        {"a new position", true, true, false, 6, 5, true, 6},
        {"the shown position", true, true, false, 5, 5, false, 0},
        {"the shown position over a pending one", true, true, true, 5, 5, true, 5},
        {"a new position over a pending one", true, true, true, 7, 5, true, 7},
        {"cut to 16 bits", true, true, false, 65536 + 8, 5, true, 8},
        {"without the cursor pipeline", false, true, false, 6, 5, false, 0},
        {"for a client that did not list -232", true, false, false, 6, 5, false, 0},
    };
    const Rect whole{0, 0, 6, 8};
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        StillSession still(noiseFrame(8, 6), c.listed ? std::vector<int32_t>{0, -232}
                                                      : std::vector<int32_t>{0},
                           {.cursorPipeline = c.pipeline});
        still.pointerAt(5, 5);
        still.session.answer(true, whole);
        if (c.alreadyPending)
            still.pointerAt(9, 9);

        still.pointerAt(c.x, c.y);
        const QByteArray sent = still.session.answer(true, whole);
        if (!c.queued && !c.alreadyPending) {
            EXPECT_TRUE(sent.isEmpty());
            continue;
        }
        const int32_t y = c.queued ? 5 : 9;
        EXPECT_EQ(rectsOf(parseUpdate(sent, false)),
                  (std::vector<Rect>{{y, c.pendingX, y, c.pendingX}}));
    }
}

TEST(FramebufferUpdate, PointerPositionBeforeTheHandshakeEndsIsNotQueued)
{
    SessionHarness harness(SessionSettings{.cursorPipeline = true}, false);
    const ClientWire wire(false);
    auto capture = std::make_unique<ScriptedCapture>();
    capture->setIdle(ScriptedCapture::still(noiseFrame(8, 6)));
    harness.pump.setCapture(std::move(capture));
    harness.start();
    RfbProtocol& protocol = *harness.protocol;
    protocol.postTask([&protocol] { protocol.sendPointerPos(6, 5); });
    harness.greet();
    ASSERT_TRUE(waitSessionRounds(protocol));

    const Rect whole{0, 0, 6, 8};
    harness.send(wire.setEncodings({0, -232}) + wire.updateRequest(false, whole));
    const auto update = wire.readUpdate(harness);
    ASSERT_TRUE(update);
    ASSERT_EQ(update->size(), 1u) << "the position came along";
    EXPECT_EQ(update->front().rect, whole);
}

TEST(FramebufferUpdate, ResolutionChangeIsTheWholeUpdateForAClientThatTakesIt)
{
    struct ResolutionCase
    {
        std::vector<int32_t> encodings;
        const char* hex; // empty: the client gets the pixels instead
        const char* line;
    };
    const ResolutionCase cases[] = {
        {{0, -223}, "00 00 0001 0000 0000 0640 0384 ffffff21", "notified\n"},
        {{0, -222, -223}, "00 00 0001 0000 0000 0640 0384 ffffff22 01 00 0000 0000 0000 0640 0384",
         "notified\n"},
        {{0}, "", "client doesn't support resolution updates, clearing flag\n"},
    };
    const Rect whole{0, 0, 6, 8};
    const Rect corner{0, 0, 2, 2};
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.line);
        StillSession still(noiseFrame(8, 6), c.encodings);
        RfbProtocol& protocol = *still.session.harness.protocol;
        // An incremental request stays open on the still screen.
        EXPECT_TRUE(still.session.answer(true, whole).isEmpty());
        LogCapture console;
        // Posted as the server posts it; the change opens an update of its own.
        protocol.postTask([&protocol] { protocol.sendResolution(1600, 900); });
        ASSERT_TRUE(waitSessionRounds(protocol));
        still.play(noiseFrame(8, 6, 2), {corner});
        const QByteArray sent = still.session.harness.peer.takeWritten();
        EXPECT_EQ(console.output(), c.line);
        const QByteArray next = still.session.answer(true, whole);
        if (*c.hex != '\0') {
            EXPECT_EQ(sent.toHex(' '), QByteArray::fromHex(c.hex).toHex(' '))
                << "the change answers the update alone";
            EXPECT_EQ(rectsOf(parseUpdate(next, false)), std::vector<Rect>{whole})
                << "the new framebuffer is repainted whole";
        } else {
            EXPECT_EQ(rectsOf(parseUpdate(sent, false)), std::vector<Rect>{corner});
            EXPECT_TRUE(next.isEmpty()) << "no refresh is owed";
        }
        LogCapture again;
        still.play(noiseFrame(8, 6, 3), {corner});
        EXPECT_EQ(rectsOf(parseUpdate(still.session.answer(true, whole), false)),
                  std::vector<Rect>{corner});
        EXPECT_EQ(again.output(), "") << "the change was handled once";
    }
}

} // namespace
} // namespace Vonari
