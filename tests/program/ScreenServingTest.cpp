#include "support/ClientShows.h"
#include "support/ConnectWhileServing.h"
#include "support/CursorVncClient.h"
#include "support/ListenerPort.h"
#include "support/LogCapture.h"
#include "support/PassingPausesClock.h"
#include "support/PaintedDesktop.h"
#include "support/PointerPlacement.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/VncClient.h"
#include "support/VncLog.h"
#include "support/WaitUntil.h"

#include "core/SharedCaptureTarget.h"
#include "core/Server.h"
#include "encoders/ColorSIMD.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "program/PlatformServices.h"
#include "windows/FrameFit.h"

#include <dxgitype.h>
#include <sim/Compute.h>
#include <sim/Cursors.h>
#include <sim/Displays.h>
#include <sim/Dxgi.h>
#include <sim/Machine.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The real frame road in this process: a server built from the program's platform services
// captures the simulated machine's displays through Desktop Duplication or GDI and serves
// libvncclient, a client nobody here wrote, over TCP. What the client decodes must be the
// desktop the test painted, byte for byte.

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kServingPatienceMs = 20000;

// One display of the simulated machine: its desktop as the test paints it, in the desktop's
// orientation, and presented to its output as the monitor stores it.
class PaintedDisplay
{
public:
    PaintedDisplay(std::u16string deviceName, LONG x, int32_t width, int32_t height,
                   DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY)
        : name(std::move(deviceName)),
          turned(rotation == DXGI_MODE_ROTATION_ROTATE90),
          picture(noiseFrame(width, height, uint32_t(x) + 7))
    {
        addDisplayAt(name.c_str(), x, width, height, rotation);
        present({{0, 0, height, width}});
    }

    void fill(const Rect& area, uint32_t bgrx)
    {
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x)
                setFramePixel(picture, x, y, bgrx);
    }

    // Moves the pixels of the area by (dx, dy), as a window dragged across the desktop.
    void drag(const Rect& area, int32_t dx, int32_t dy, uint32_t behind)
    {
        const Image before = copyOf(picture);
        fill(area, behind);
        const Rect target{area.top + dy, area.left + dx, area.bottom + dy, area.right + dx};
        picture.copyRect(&before, area.left, area.top, target);
        present({area, target});
    }

    // The picture handed to the output, with these areas as its dirty rectangles; a turned
    // display reports its whole stored image.
    void present(const std::vector<Rect>& changed)
    {
        sim::DesktopPresent present;
        present.pixels.resize(picture.byteCount());
        if (turned) {
            // The monitor stores a ROTATE90 desktop turned back by a quarter.
            rotateBGRA(picture.data(), picture.width, picture.height, picture.stride(), 3,
                       present.pixels.data(), std::size_t(picture.height) * 4);
            present.dirty.push_back({0, 0, picture.height, picture.width});
        } else {
            std::memcpy(present.pixels.data(), picture.data(), picture.byteCount());
            for (const Rect& rect : changed)
                present.dirty.push_back({rect.left, rect.top, rect.right, rect.bottom});
        }
        sim::presentDesktop(name, present);
    }

    static Image copyOf(const Image& image)
    {
        Image copy;
        copy.copyFrom(&image);
        return copy;
    }

    const std::u16string name;
    const bool turned;
    Image picture;
};

class ScreenServing : public testing::Test
{
protected:
    // Two displays of the desktop's size side by side, the second turned a quarter.
    explicit ScreenServing(int32_t width = 1920, int32_t height = 1080)
        : first{u"\\\\.\\DISPLAY1", 0, width, height},
          second{u"\\\\.\\DISPLAY2", width, width, height, DXGI_MODE_ROTATION_ROTATE90}
    {
        silenceVncClientLog();
    }

    ~ScreenServing() override
    {
        if (server)
            server->stop();
    }

    void startServer(const CaptureSettings& capture)
    {
        settings.outputSize = {capture.resizeWidth, capture.resizeHeight};
        settings.session.cursorPipeline = capture.cursorPipeline;
        server = std::make_unique<Server>(platformServices(Clock::steady(), capture), settings,
                                          lanes, 0,
                                          restartClock);
        listener = new TcpLinkListener(Clock::steady());
        server->addListener(listener);
        ASSERT_TRUE(server->start());
    }

    uint16_t port() const { return listenerPort(*listener); }

    // Decodes updates, serving the server meanwhile, until the client's framebuffer is the
    // picture; the last difference otherwise.
    static std::string showsPicture(VncClient& client, const Image& expected)
    {
        return serveUntilClientShows(client, expected, kServingPatienceMs);
    }

    // A client connects and shows the first display, then the area painted over on it.
    void expectAClientFollowsTheFirstDisplay(const Rect& area, uint32_t bgrx)
    {
        VncClient client(port());
        ASSERT_TRUE(connectWhileServing(client, kServingPatienceMs));
        EXPECT_EQ(showsPicture(client, first.picture), "");

        first.fill(area, bgrx);
        first.present({area});
        EXPECT_EQ(showsPicture(client, first.picture), "");
    }

    PaintedDisplay first;
    // Of the first one's size, as this client cannot be told of another.
    PaintedDisplay second;
    ServerSettings settings;
    LaneServer lanes{Clock::steady()};
    // The restart's pause passes at once.
    PassingPausesClock restartClock; // the server's
    std::unique_ptr<Server> server;
    TcpLinkListener* listener = nullptr; // the server's
};

// An opaque 8 x 8 pointer, hot spot at its top-left corner.
HCURSOR showBlockPointer(uint32_t argb)
{
    sim::Cursor shape;
    shape.width = 8;
    shape.height = 8;
    shape.pixels.assign(64, argb);
    const HCURSOR handle = sim::addCursor(shape);
    sim::setPointer(handle, true);
    return handle;
}

TEST_F(ScreenServing, TheClientFollowsTheDesktopWithThePointerInFrames)
{
    showBlockPointer(0xFF10E020);
    placePointer(300, 200);
    startServer({});
    VncClient client(port());
    ASSERT_TRUE(connectWhileServing(client, kServingPatienceMs));

    Image expected = PaintedDisplay::copyOf(first.picture);
    const auto withPointerAt = [&](int32_t x, int32_t y) {
        expected = PaintedDisplay::copyOf(first.picture);
        for (int32_t row = y; row < y + 8; ++row)
            for (int32_t column = x; column < x + 8; ++column)
                setFramePixel(expected, column, row, 0x0010E020);
    };
    withPointerAt(300, 200);
    EXPECT_EQ(showsPicture(client, expected), "") << "at the start";

    first.drag({100, 100, 400, 500}, 60, 25, 0x00336699);
    withPointerAt(300, 200);
    EXPECT_EQ(showsPicture(client, expected), "") << "a window dragged";

    for (int32_t letter = 0; letter < 6; ++letter) {
        const Rect glyph{700, 900 + letter * 9, 712, 907 + letter * 9};
        first.fill(glyph, 0x00000000 + uint32_t(letter) * 0x00202020);
        first.present({glyph});
    }
    withPointerAt(300, 200);
    EXPECT_EQ(showsPicture(client, expected), "") << "text typed";

    // The pointer crosses an area that keeps changing beneath it.
    for (int32_t step = 0; step < 5; ++step) {
        const Rect area{1000 - 30, 600 - 30, 1000 + 40, 600 + 60};
        first.fill(area, 0x00101010 * uint32_t(step + 1));
        first.present({area});
        placePointer(600 + step * 7, 1000 + step * 3);
        withPointerAt(600 + step * 7, 1000 + step * 3);
        EXPECT_EQ(showsPicture(client, expected), "") << "pointer step " << step;
    }
}

TEST_F(ScreenServing, AForcedOutputSizeIsTheFitOfTheDesktop)
{
    startServer({.hideCursorInCapture = true, .resizeWidth = 1584, .resizeHeight = 1184});
    VncClient client(port());
    ASSERT_TRUE(connectWhileServing(client, kServingPatienceMs));

    Image fitted;
    fitted.allocate(1584, 1184, kFrameFormat);
    FrameFit fit;
    fit.fit(first.picture.data(), first.picture.width, first.picture.height, fitted);
    EXPECT_EQ(showsPicture(client, fitted), "");

    first.fill({500, 500, 540, 620}, 0x00FFFFFF);
    first.present({{500, 500, 540, 620}});
    fit.fit(first.picture.data(), first.picture.width, first.picture.height, fitted);
    EXPECT_EQ(showsPicture(client, fitted), "");
}

class WideDesktopServing : public ScreenServing
{
protected:
    WideDesktopServing() : ScreenServing(2560, 1600) {}
};

// Desktop Duplication's frames fitted by the GPU reducer reach the client as the CPU fit.
TEST_F(WideDesktopServing, AForcedSizeReducedOnTheGpuIsTheFitOfTheDesktop)
{
    LogCapture console;
    startServer({.hideCursorInCapture = true, .resizeWidth = 1584, .resizeHeight = 1184});
    VncClient client(port());
    ASSERT_TRUE(connectWhileServing(client, kServingPatienceMs));

    Image fitted;
    fitted.allocate(1584, 1184, kFrameFormat);
    FrameFit fit;
    // The shader is compiled while the first frames are fitted on the CPU; each change after
    // that is reduced.
    const std::size_t before = sim::dispatches().size();
    for (int32_t step = 0; step < 50 && sim::dispatches().size() <= before + 1; ++step) {
        const Rect changed{400 + step * 8, 600, 440 + step * 8, 720};
        first.fill(changed, 0x00FFFFFF - uint32_t(step) * 0x030201);
        first.present({changed});
        fit.fit(first.picture.data(), first.picture.width, first.picture.height, fitted);
        ASSERT_EQ(showsPicture(client, fitted), "") << "step " << step;
    }
    EXPECT_GT(sim::dispatches().size(), before + 1);
    EXPECT_TRUE(console.hasLine("GPU reduction ready"));
}

TEST_F(ScreenServing, ThroughGdiTheClientFollowsTheDesktop)
{
    startServer({.captureBackend = CaptureBackend::Gdi, .hideCursorInCapture = true});
    expectAClientFollowsTheFirstDisplay({200, 300, 260, 700}, 0x00FFFFFF);
}

TEST_F(ScreenServing, ThroughWindowsGraphicsCaptureTheClientFollowsTheDesktop)
{
    startServer({.captureBackend = CaptureBackend::Wgc, .hideCursorInCapture = true});
    expectAClientFollowsTheFirstDisplay({200, 300, 260, 700}, 0x00FFFFFF);
}

TEST_F(ScreenServing, WhereDesktopDuplicationIsRefusedAutomaticCaptureTakesTheRuntimesWay)
{
    sim::failEvery("IDXGIOutput1::DuplicateOutput", ERROR_GEN_FAILURE);
    LogCapture log;
    startServer({.hideCursorInCapture = true});
    EXPECT_TRUE(log.hasLine("capturing 1920x1080 at 0,0 through Windows.Graphics.Capture"))
        << log.output() << log.errors();
    expectAClientFollowsTheFirstDisplay({40, 50, 90, 400}, 0x00204080);
}

TEST_F(ScreenServing, ThroughGdiAForcedSizeIsShrunkByTheSourceBetweenBands)
{
    // Flat halves, so that the shrunk picture is known whatever the filter: 1920 x 1080 lands
    // as 1584 x 891, 146 rows down, its halves meeting at column 792.
    const auto expectedHalves = [](uint32_t left, uint32_t right) {
        Image expected;
        expected.allocate(1584, 1184, kFrameFormat);
        for (int32_t y = 146; y < 146 + 891; ++y)
            for (int32_t x = 0; x < 1584; ++x)
                setFramePixel(expected, x, y, x < 792 ? left : right);
        return expected;
    };
    first.fill({0, 0, 1080, 1920}, 0x00204080);
    first.present({{0, 0, 1080, 1920}});
    startServer({.captureBackend = CaptureBackend::Gdi,
                 .hideCursorInCapture = true,
                 .resizeWidth = 1584,
                 .resizeHeight = 1184});
    VncClient client(port());
    ASSERT_TRUE(connectWhileServing(client, kServingPatienceMs));
    EXPECT_EQ(showsPicture(client, expectedHalves(0x00204080, 0x00204080)), "");

    first.fill({0, 0, 1080, 960}, 0x00C0A000);
    first.present({{0, 0, 1080, 960}});
    EXPECT_EQ(showsPicture(client, expectedHalves(0x00C0A000, 0x00204080)), "");
}

TEST_F(ScreenServing, PointerShapesReachTheClientAsCursorMessages)
{
    showBlockPointer(0xFF2040C0);
    placePointer(50, 60);
    startServer({.cursorPipeline = true});
    CursorVncClient client(port(), {});
    ASSERT_TRUE(connectWhileServing(client, kServingPatienceMs));
    bool failed = false;
    ASSERT_TRUE(serveUntil(
        [&] {
            failed = failed || !client.handleArrived();
            return failed || !client.shapes.empty();
        },
        kServingPatienceMs));
    ASSERT_FALSE(failed);
    const CursorVncClient::Shape& shape = client.shapes.front();
    EXPECT_EQ(shape.width, 8);
    EXPECT_EQ(shape.height, 8);
    EXPECT_EQ(shape.hotX, 0);
    ASSERT_EQ(shape.pixels.size(), 8 * 8 * 4);
    // The client's default format holds red, green and blue from the lowest byte up.
    EXPECT_EQ(uint8_t(shape.pixels[0]), 0x20);
    EXPECT_EQ(uint8_t(shape.pixels[1]), 0x40);
    EXPECT_EQ(uint8_t(shape.pixels[2]), 0xC0);
}

TEST_F(ScreenServing, AfterTheCaptureSwitchesDisplayTheClientSeesTheOther)
{
    LogCapture console;
    startServer({.hideCursorInCapture = true});
    VncClient client(port());
    ASSERT_TRUE(connectWhileServing(client, kServingPatienceMs));
    EXPECT_EQ(showsPicture(client, first.picture), "");
    // The display intent a client's arrival brings moves the capture to the display the
    // desktop's state names; the switch comes after it.
    ASSERT_TRUE(serveUntil([&] { return console.hasLine("|settled|"); }, kServingPatienceMs));

    server->captureTarget().set(
        {.primary = false, .index = 1, .device = WideString(second.name)});
    server->restartCapture();
    // A display turned a quarter comes to the client as its desktop shows it.
    EXPECT_EQ(showsPicture(client, second.picture), "");
}

} // namespace
} // namespace Vonari
