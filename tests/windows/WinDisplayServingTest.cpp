#include "Driver.h"
#include "support/ClientShows.h"
#include "support/ConnectWhileServing.h"
#include "support/ListenerPort.h"
#include "support/SyntheticFrames.h"
#include "support/VncClient.h"
#include "support/VncLog.h"
#include "support/WaitUntil.h"
#include "windows/UserDataFolder.h"

#include "core/SharedCaptureTarget.h"
#include "core/Server.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "program/PlatformServices.h"

#include <ntstatus.h>
#include <sim/DriverHost.h>
#include <sim/Dxgi.h>
#include <sim/Machine.h>
#include <sim/SwapChains.h>
#include <sim/Windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// The virtual display through the whole server in this process: the program's platform
// services give the server the display policy, which plugs the driver's monitor in, hosted by
// the simulated machine; the capture follows the extended display, and libvncclient, a client
// nobody here wrote, shows what the system composes to it.

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kDisplayPatienceMs = 60000;
// The panel and the virtual display have one size, as this client cannot be told of another.
constexpr int32_t kServedWidth = 1584;
constexpr int32_t kServedHeight = 1184;

// The picture as the output's stored image, presented whole.
void presentPicture(const std::u16string& deviceName, const Image& picture)
{
    sim::DesktopPresent present;
    present.pixels.resize(picture.byteCount());
    std::memcpy(present.pixels.data(), picture.data(), picture.byteCount());
    present.dirty.push_back({0, 0, picture.width, picture.height});
    sim::presentDesktop(deviceName, present);
}

// Where each display sits on the desktop, at what size and scale.
using ServedDisplayPlace = std::tuple<std::u16string, bool, LONG, LONG, DWORD, DWORD, UINT>;

std::vector<ServedDisplayPlace> displayPlaces()
{
    std::vector<ServedDisplayPlace> places;
    for (const sim::Display& d : sim::displays())
        places.emplace_back(d.deviceName, d.attached, d.x, d.y, d.width, d.height, d.dpi);
    return places;
}

TEST(WinDisplayServing, AnExtendedVirtualDisplayIsServedAndGoesWithTheServer)
{
    silenceVncClientLog();
    const UserDataFolder folder;
    sim::holdSwapChains();
    sim::Display panel;
    panel.deviceName = u"\\\\.\\DISPLAY1";
    panel.primary = true;
    panel.width = kServedWidth;
    panel.height = kServedHeight;
    panel.dpi = 120; // 125 %
    sim::addDisplay(panel);
    const Image panelPicture = noiseFrame(kServedWidth, kServedHeight, 3);
    presentPicture(panel.deviceName, panelPicture);
    ASSERT_EQ(sim::startDevice(DriverEntry).status, STATUS_SUCCESS);
    const auto before = displayPlaces();

    ServerSettings settings;
    LaneServer lanes{Clock::steady()};
    Server server(
        platformServices(Clock::steady(), {.captureBackend = CaptureBackend::Dda,
                                           .hideCursorInCapture = true}),
        settings, lanes, 0, Clock::steady());
    auto* listener = new TcpLinkListener(Clock::steady());
    server.addListener(listener);
    ASSERT_TRUE(server.start());
    VncClient client(listenerPort(*listener));
    ASSERT_TRUE(connectWhileServing(client, kDisplayPatienceMs));
    EXPECT_EQ(serveUntilClientShows(client, panelPicture, kDisplayPatienceMs), "")
        << "the panel first";

    // The tray asks for a separate display of the panel's size.
    DisplayRequest request;
    request.requestId = 11;
    request.origin = "tray";
    request.enabled = true;
    request.width = kServedWidth;
    request.height = kServedHeight;
    request.mirror = false;
    request.scale = 100;
    ASSERT_TRUE(server.applyDisplayIntent(request));
    ASSERT_TRUE(serveUntil([&] { return server.publishedDisplayState().enabled; },
                           kDisplayPatienceMs));
    const DisplayState& published = server.publishedDisplayState();
    EXPECT_TRUE(published.settled);
    EXPECT_EQ(std::tuple(published.width, published.height, published.mirror, published.scale),
              std::tuple(kServedWidth, kServedHeight, false, 100));
    std::u16string virtualName;
    for (const sim::Display& d : sim::displays())
        if (d.deviceName != panel.deviceName)
            virtualName = d.deviceName;
    ASSERT_FALSE(virtualName.empty());

    // Capture follows the extended display, and the client sees what is composed to it.
    ASSERT_TRUE(serveUntil([&] { return server.captureTarget().current().device == virtualName; },
                           kDisplayPatienceMs));
    EXPECT_FALSE(server.captureTarget().current().primary);
    const Image virtualPicture = noiseFrame(kServedWidth, kServedHeight, 5);
    presentPicture(virtualName, virtualPicture);
    EXPECT_EQ(serveUntilClientShows(client, virtualPicture, kDisplayPatienceMs), "")
        << "the virtual display";

    // The server's stop takes the virtual display away and puts the desktop back.
    server.stop();
    EXPECT_FALSE(server.publishedDisplayState().enabled);
    EXPECT_EQ(displayPlaces(), before);
    EXPECT_FALSE(folder.read("display-scale.txt").has_value());
    EXPECT_TRUE(sim::openWindows().empty());
    for (const sim::OpenHandle& handle : sim::openHandles())
        EXPECT_NE(handle.kind, "device file");
}

} // namespace
} // namespace Vonari
