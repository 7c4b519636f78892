#include "support/ConnectWhileServing.h"
#include "support/PointerScriptedCapture.h"
#include "support/CursorShapes.h"
#include "support/CursorVncClient.h"
#include "support/ListenerPort.h"
#include "support/LogCapture.h"
#include "support/PassingPausesClock.h"
#include "support/RecordingInput.h"
#include "support/VncClient.h"
#include "support/WaitUntil.h"

#include "core/CaptureLock.h"
#include "core/RfbInput.h"
#include "core/Server.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "program/PlatformServices.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The server's pointer clock polls a capture that reports shapes, hot spots and positions, and
// libvncclient, a client nobody here wrote, shows what reached it: the shapes through its
// GotCursorShape and the positions through its HandleCursorPos.

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kCursorPatienceMs = 10000;

// The forced output size, twice the capture's native size: positions are doubled, and with
// cursor rescaling so are shapes.
constexpr int32_t kOutputWidth = 64;
constexpr int32_t kOutputHeight = 48;
constexpr CaptureSize kHalfOutput{32, 24};

// libvncclient's formats: 8 bits a channel in 4 bytes (R, G, B, X), 5 bits a channel in 2 bytes
// (red lowest), and one byte of 3, 3 and 2 bits (red lowest).
constexpr VncFormat kTrueColour{};
constexpr VncFormat kHighColour{5, 3, 2};
constexpr VncFormat kLowColour{2, 3, 1};

using Position = CursorVncClient::Position;

std::string hexOf(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

std::string hexOf(const char* text)
{
    return hexOf(QByteArray::fromHex(text));
}

// A started server on a cursor capture, reached over TCP.
class CursorServer
{
public:
    CursorServer()
    {
        settings.session.cursorPipeline = true;
        settings.outputSize = {kOutputWidth, kOutputHeight};
    }

    // clock: the server's.
    void start(Clock& clock = Clock::steady())
    {
        ServerPlatform platform = platformServices(Clock::steady());
        platform.createCapture = [this](const SharedCaptureTarget&) {
            auto made = std::make_unique<PointerScriptedCapture>();
            made->native = kHalfOutput;
            capture = made.get();
            return std::unique_ptr<SysCapture>(std::move(made));
        };
        platform.createInput = [this] {
            return std::make_unique<RecordingInput>(injected, &injectedMutex);
        };
        server = std::make_unique<Server>(std::move(platform), settings, lanes, 0, clock);
        listener = new TcpLinkListener(Clock::steady());
        server->addListener(listener);
        ASSERT_TRUE(server->start());
    }

    uint16_t port() const { return listenerPort(*listener); }

    // Changes the capture as the server would see it, under the capture lock.
    template <typename Change>
    void withCapture(Change change)
    {
        CaptureLock lock(server->pump());
        ASSERT_NE(lock.capture(), nullptr);
        change(*capture);
    }

    // The client's connect blocks until ServerInit, which the main thread must serve.
    template <typename Client>
    bool connect(Client& client)
    {
        return connectWhileServing(client, kCursorPatienceMs);
    }

    // The desktop's pointer at (5, 7), showing red beside blue with the hot spot given.
    void showPointer(int32_t hotX, int32_t hotY)
    {
        withCapture([&](PointerScriptedCapture& capture) {
            capture.setShape(redBesideBlue(), kRedBesideBlueMask, hotX, hotY);
            capture.pointer = {5, 7};
        });
    }

    // Connects the client and waits for its first shape and position.
    bool connectUntilShown(CursorVncClient& client)
    {
        return connect(client) && receiveUntil(client, [&] {
                   return !client.shapes.empty() && !client.positions.empty();
               });
    }

    // Serves the server, and hands the client what reached it, until the condition holds.
    template <typename Condition>
    bool receiveUntil(CursorVncClient& client, Condition condition)
    {
        bool failed = false;
        serveUntil(
            [&] {
                failed = failed || !client.handleArrived();
                return failed || condition();
            },
            kCursorPatienceMs);
        return !failed && condition();
    }

    // The first line the sessions injected that starts with prefix; empty while none did.
    std::string injectedLine(const std::string& prefix)
    {
        std::lock_guard lock(injectedMutex);
        for (const std::string& line : injected)
            if (line.starts_with(prefix))
                return line;
        return {};
    }

    ServerSettings settings; // until start
    LaneServer lanes{Clock::steady()};
    std::unique_ptr<Server> server;
    TcpLinkListener* listener = nullptr; // the server's
    PointerScriptedCapture* capture = nullptr;    // the frame pump's
    std::mutex injectedMutex;
    std::vector<std::string> injected; // by the sessions' input, under injectedMutex
};

// What libvncclient makes of a mask: a byte a pixel, row after row.
std::string maskOf(std::initializer_list<const char*> rows)
{
    std::string bits;
    for (const char* row : rows)
        bits += row;
    for (char& bit : bits)
        bit = bit == '1' ? '\1' : '\0';
    return bits;
}

std::string maskOf(const CursorVncClient::Shape& shape)
{
    return shape.mask.toStdString();
}

// "width x height at hotX, hotY".
std::string placeOf(const CursorVncClient::Shape& shape)
{
    return std::to_string(shape.width) + "x" + std::to_string(shape.height) + " at "
        + std::to_string(shape.hotX) + ", " + std::to_string(shape.hotY);
}

TEST(CursorBroadcast, PanelRatesSetThePointerClock)
{
    LaneServer lanes{Clock::steady()};
    Server server(ServerPlatform{}, ServerSettings{}, lanes, Server::kDefaultPort, Clock::steady());
    LogCapture console;
    for (const int hz : {60, 60, 0, -5, 120, 60})
        server.whenPanelRate(hz);
    EXPECT_EQ(console.output(),
              "pointer clock: 60Hz (16ms)\npointer clock: 120Hz (8ms)\n"
              "pointer clock: 60Hz (16ms)\n");
}

// The desktop point, for a point of the client's framebuffer, that the input handler injects.
Position injectedAt(int32_t nativeWidth, int32_t nativeHeight, CaptureSize outputSize,
                    Position output)
{
    std::vector<std::string> log;
    RfbInput input(std::make_unique<RecordingInput>(log), {}, Clock::steady());
    input.setDesktopSize(nativeWidth, nativeHeight);
    input.setOutputSize(outputSize);
    input.pointer(uint16_t(output.x), uint16_t(output.y), 1);
    Position desktop{-1, -1};
    if (!log.empty())
        std::sscanf(log.front().c_str(), "button 0 down %d %d", &desktop.x, &desktop.y);
    return desktop;
}

struct OutputCase
{
    const char* name;
    int32_t outputWidth, outputHeight; // forced, or 0 x 0
    int32_t nativeWidth, nativeHeight;
    // Desktop points and the framebuffer points they show as, each mapped to the other: the
    // corners and the centre of the desktop's picture.
    std::vector<std::pair<Position, Position>> pairs;
};

const OutputCase kOutputCases[] = {
    {"same size", 1584, 1184, 1584, 1184,
     {{{0, 0}, {0, 0}}, {{1583, 1183}, {1583, 1183}}, {{792, 592}, {792, 592}}}},
    {"doubled", 1584, 1184, 792, 592,
     {{{0, 0}, {0, 0}}, {{791, 591}, {1582, 1182}}, {{396, 296}, {792, 592}}, {{8, 8}, {16, 16}}}},
    {"cropped by 8 each way", 1584, 1184, 1600, 1200,
     {{{8, 8}, {0, 0}}, {{1591, 1191}, {1583, 1183}}, {{800, 600}, {792, 592}}}},
    {"fitted at 0.825 between bars 146.5 high", 1584, 1184, 1920, 1080,
     {{{0, 1}, {0, 147}}, {{1919, 1079}, {1583, 1037}}, {{960, 540}, {792, 592}}}},
    {"fitted at 0.5", 1584, 1184, 3168, 2368,
     {{{0, 0}, {0, 0}}, {{3166, 2366}, {1583, 1183}}, {{1584, 1184}, {792, 592}}}},
    {"fitted at 2 between bars 92 high", 1584, 1184, 792, 500,
     {{{0, 0}, {0, 92}}, {{791, 499}, {1582, 1090}}, {{396, 250}, {792, 592}}}},
    {"no forced size", 0, 0, 1920, 1080, {{{0, 0}, {0, 0}}, {{1919, 1079}, {1919, 1079}}}},
};

TEST(CursorBroadcast, PositionsMapToTheOutputAsTheInputMapsBack)
{
    for (const OutputCase& c : kOutputCases) {
        SCOPED_TRACE(c.name);
        const CaptureSize outputSize{c.outputWidth, c.outputHeight};
        for (const auto& [desktop, output] : c.pairs) {
            SCOPED_TRACE(testing::Message() << "desktop " << desktop.x << ", " << desktop.y);
            Position mapped = desktop;
            mapPointToOutput(mapped.x, mapped.y, c.nativeWidth, c.nativeHeight, outputSize);
            EXPECT_EQ(mapped, output);
            EXPECT_EQ(injectedAt(c.nativeWidth, c.nativeHeight, outputSize, output), desktop);
        }
    }
}

TEST(CursorBroadcast, AClientGetsTheShapeAndEveryNewPositionMapped)
{
    CursorServer fixture;
    fixture.start();
    fixture.showPointer(1, 0);
    CursorVncClient client(fixture.port(), kTrueColour);
    ASSERT_TRUE(fixture.connectUntilShown(client));
    const CursorVncClient::Shape& shape = client.shapes.front();
    EXPECT_EQ(placeOf(shape), "2x2 at 1, 0");
    EXPECT_EQ(hexOf(shape.pixels), hexOf("ff0000ff 0000ffff ff0000ff 0000ffff"));
    EXPECT_EQ(maskOf(shape), maskOf({"10", "01"}));

    // Moved, then off the captured desktop, which reaches the client as 65,535.
    for (const auto& moved : {std::pair{6, 7}, std::pair{40, 3}}) {
        fixture.withCapture([&](PointerScriptedCapture& capture) { capture.pointer = moved; });
        const size_t seen = client.positions.size();
        ASSERT_TRUE(fixture.receiveUntil(client, [&] { return client.positions.size() > seen; }));
    }
    EXPECT_EQ(client.positions, (std::vector<Position>{{10, 14}, {12, 14}, {65535, 65535}}));

    fixture.withCapture([](PointerScriptedCapture& capture) {
        capture.setShape(shapeImage(1, 1, {0xFF00FF00}), {0x80}, 0, 0);
    });
    ASSERT_TRUE(fixture.receiveUntil(client, [&] { return client.shapes.size() == 2; }));
    EXPECT_EQ(hexOf(client.shapes.back().pixels), hexOf("00ff00ff"));
}

TEST(CursorBroadcast, ANewClientGetsTheUnchangedShapeAndPositionAfresh)
{
    CursorServer fixture;
    fixture.start();
    fixture.showPointer(1, 0);
    CursorVncClient first(fixture.port());
    ASSERT_TRUE(fixture.connectUntilShown(first));

    CursorVncClient second(fixture.port());
    ASSERT_TRUE(fixture.connectUntilShown(second));
    EXPECT_EQ(hexOf(second.shapes.front().pixels), hexOf(first.shapes.front().pixels));
    EXPECT_EQ(second.positions.front(), (Position{10, 14}));
}

TEST(CursorBroadcast, ThePollLeavesTheCaptureAloneUntilAClientTakesShapes)
{
    CursorServer fixture;
    fixture.start();
    fixture.showPointer(1, 0);
    VncClient plain(fixture.port(), kTrueColour, "raw");
    ASSERT_TRUE(fixture.connect(plain));
    // Its first update comes after its encodings were read.
    ASSERT_TRUE(plain.handleMessage(kCursorPatienceMs));
    for (int tick = 0; tick < 3; ++tick)
        fixture.server->onUpdateCursor();
    fixture.withCapture([](PointerScriptedCapture& capture) {
        EXPECT_EQ(capture.cursorQueries, 0);
        EXPECT_EQ(capture.shapeReads, 0);
    });

    CursorVncClient taker(fixture.port());
    ASSERT_TRUE(fixture.connect(taker));
    EXPECT_TRUE(fixture.receiveUntil(taker, [&] { return !taker.shapes.empty(); }));
}

struct NarrowClientCase
{
    const char* name;
    VncFormat format;
    const char* row; // red, half red and half blue, blue, blue

    friend void PrintTo(const NarrowClientCase& c, std::ostream* out) { *out << c.name; }
};

class NarrowClient : public testing::TestWithParam<NarrowClientCase>
{
};

// With cursor rescaling the shape is doubled with the output before it is put into the
// client's format; the hot spot doubles too.
TEST_P(NarrowClient, GetsTheShapeRescaledInItsOwnFormat)
{
    const NarrowClientCase& c = GetParam();
    CursorServer fixture;
    fixture.settings.session.cursorShapes.rescaleToOutput = true;
    fixture.start();
    fixture.showPointer(1, 1);
    CursorVncClient client(fixture.port(), c.format);
    ASSERT_TRUE(fixture.connectUntilShown(client));

    const CursorVncClient::Shape& shape = client.shapes.front();
    EXPECT_EQ(placeOf(shape), "4x4 at 2, 2");
    EXPECT_EQ(shape.bytesPerPixel, c.format.bytesPerPixel);
    const QByteArray row = QByteArray::fromHex(c.row);
    EXPECT_EQ(hexOf(shape.pixels), hexOf(row + row + row + row));
    EXPECT_EQ(maskOf(shape), maskOf({"1100", "1100", "0011", "0011"}));
}

INSTANTIATE_TEST_SUITE_P(CursorBroadcast, NarrowClient,
                         testing::Values(NarrowClientCase{"TrueColour", kTrueColour,
                                                          "ff0000ff 7f007fff 0000ffff 0000ffff"},
                                         NarrowClientCase{"HighColour", kHighColour,
                                                          "1f00 0f3c 007c 007c"},
                                         NarrowClientCase{"LowColour", kLowColour,
                                                          "07 43 c0 c0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CursorBroadcast, AGeometryChangeSendsTheShapeAgainAtTheNewScale)
{
    CursorServer fixture;
    fixture.settings.session.cursorShapes.rescaleToOutput = true;
    fixture.start();
    fixture.showPointer(1, 1);
    CursorVncClient client(fixture.port());
    ASSERT_TRUE(fixture.connectUntilShown(client));

    // A quarter of the output: everything is four times larger on the client.
    fixture.withCapture([](PointerScriptedCapture& capture) { capture.native = {16, 12}; });
    ASSERT_TRUE(fixture.receiveUntil(client, [&] {
        return client.shapes.size() == 2 && client.positions.size() == 2;
    }));
    EXPECT_EQ(placeOf(client.shapes.back()), "8x8 at 4, 4");
    EXPECT_EQ(client.positions.back(), (Position{20, 28}));
}

TEST(CursorBroadcast, TheVirtualCursorReplacesTheDesktopsPointer)
{
    CursorServer fixture;
    fixture.settings.virtualCursor = {.enabled = true, .size = 3, .border = 1};
    fixture.start();
    fixture.showPointer(1, 1);
    CursorVncClient client(fixture.port());
    ASSERT_TRUE(fixture.connectUntilShown(client));

    const CursorVncClient::Shape& drawn = client.shapes.front();
    EXPECT_EQ(placeOf(drawn), "5x5 at 2, 2");
    EXPECT_EQ(maskOf(drawn), maskOf({"00000", "01110", "01110", "01110", "00000"}));
    // The centre black, its ring white.
    EXPECT_EQ(hexOf(drawn.pixels.mid(12 * 4, 4)), hexOf("000000ff"));
    EXPECT_EQ(hexOf(drawn.pixels.mid(6 * 4, 4)), hexOf("ffffffff"));
    EXPECT_EQ(client.positions.front(), (Position{10, 14}));

    // Drawn again for a new display scale.
    fixture.withCapture([](PointerScriptedCapture& capture) { capture.scale = 2.0; });
    ASSERT_TRUE(fixture.receiveUntil(client, [&] { return client.shapes.size() == 2; }));
    EXPECT_EQ(placeOf(client.shapes.back()), "8x8 at 4, 4");
    fixture.withCapture([](PointerScriptedCapture& capture) { EXPECT_EQ(capture.shapeReads, 0); });
}

// The tray's resize holds for the whole process: a plugin built afresh takes it and positions
// are mapped into it. Half again the native size where the command line asked for double. The
// client cannot hear of a new size, so its framebuffer stays the one ServerInit gave it, at
// double the native size, and its pointer is mapped back from that.
TEST(CursorBroadcast, AResizeHoldsAcrossACaptureRestart)
{
    PassingPausesClock pauses; // outlives the server
    CursorServer fixture;
    fixture.start(pauses);
    fixture.showPointer(1, 0);
    CursorVncClient client(fixture.port());
    ASSERT_TRUE(fixture.connectUntilShown(client));
    ASSERT_EQ(client.positions.back(), (Position{10, 14}));

    constexpr CaptureSize kResized{48, 36};
    fixture.server->setCaptureResize(kResized.width, kResized.height);
    fixture.server->restartCapture();
    fixture.withCapture([&](PointerScriptedCapture& capture) {
        EXPECT_EQ(capture.forcedOutputSize(), kResized);
        capture.pointer = {6, 8};
    });
    ASSERT_TRUE(fixture.receiveUntil(client, [&] {
        return client.positions.back() != Position{10, 14} && client.positions.back().x < 65535;
    }));
    EXPECT_EQ(client.positions.back(), (Position{9, 12}));

    ASSERT_TRUE(client.pointer(30, 15, 1));
    ASSERT_TRUE(fixture.receiveUntil(client, [&] {
        return !fixture.injectedLine("button 0 down").empty();
    }));
    EXPECT_EQ(fixture.injectedLine("button 0 down"), "button 0 down 15 8 1");
}

} // namespace
} // namespace Vonari
