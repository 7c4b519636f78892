#include "support/FakeCapture.h"
#include "support/InjectedInput.h"
#include "support/ListenerPort.h"
#include "support/SimDisplay.h"
#include "support/VncLog.h"
#include "support/WaitUntil.h"

#include "core/Server.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "program/PlatformServices.h"

#include <gtest/gtest.h>
#include <rfb/rfbclient.h>
#include <sim/Input.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// libvncclient, a client nobody here wrote, sends keys and pointer events to a running server
// built on the program's platform services; the simulated machine's injected-input log shows
// what the session injected, mapped to the desktop.

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kInputPatienceMs = 10000;

using Records = std::vector<InjectedRecord>;

// The client's input side only: it never decodes a picture, so it has no framebuffer.
class InputSender
{
public:
    explicit InputSender(uint16_t port) : port(port) { silenceVncClientLog(); }

    // Blocks until ServerInit; the server's main thread must be serving meanwhile.
    bool connect()
    {
        rfbClient* fresh = rfbGetClient(8, 3, 4);
        if (fresh == nullptr)
            return false;
        std::free(fresh->serverHost);
        fresh->serverHost = strdup("127.0.0.1");
        fresh->serverPort = port;
        fresh->connectTimeout = 5;
        fresh->MallocFrameBuffer = [](rfbClient*) -> rfbBool { return TRUE; };
        // On failure the library has freed the client itself.
        if (!rfbInitClient(fresh, nullptr, nullptr))
            return false;
        client.reset(fresh);
        return true;
    }

    void disconnect() { client.reset(); }
    bool key(uint32_t keysym, bool down) { return SendKeyEvent(client.get(), keysym, down); }
    bool pointer(int x, int y, int mask) { return SendPointerEvent(client.get(), x, y, mask); }

private:
    uint16_t port;
    std::unique_ptr<rfbClient, decltype(&rfbClientCleanup)> client{nullptr, rfbClientCleanup};
};

// The client's framebuffer is the default forced size, twice the desktop's, and the injected
// points are halved, then placed on the one 792 x 592 display at the capture's scale of 1.5.
// Keys and buttons down when the client leaves are let go with its session.
TEST(ServerInput, ClientKeysAndPointerReachTheDesktopMapped)
{
    ServerSettings settings;
    settings.session.input.keyMapMode = KeyMapMode::SwapMetaAlt;
    settings.outputSize = {1584, 1184};
    ServerPlatform platform = platformServices(Clock::steady());
    platform.createCapture = [](const SharedCaptureTarget&) {
        auto capture = std::make_unique<FakeCapture>();
        capture->native = {792, 592};
        capture->desktop[2] = 792;
        capture->desktop[3] = 592;
        capture->scale = 1.5;
        return std::unique_ptr<SysCapture>(std::move(capture));
    };
    LaneServer lanes{Clock::steady()};
    Server server(std::move(platform), settings, lanes, 0, Clock::steady());
    auto* listener = new TcpLinkListener(Clock::steady());
    server.addListener(listener);
    addSimDisplay(0, 0, 792, 592, true);
    ASSERT_TRUE(server.start());

    InputSender client(listenerPort(*listener));
    std::atomic<bool> connectDone = false;
    bool connected = false;
    std::thread connecting([&] {
        connected = client.connect();
        connectDone = true;
    });
    const bool served = serveUntil([&] { return connectDone.load(); }, kInputPatienceMs);
    connecting.join();
    ASSERT_TRUE(served);
    ASSERT_TRUE(connected);

    ASSERT_TRUE(client.pointer(100, 50, 0));
    ASSERT_TRUE(client.pointer(100, 50, rfbButton1Mask));
    ASSERT_TRUE(client.pointer(101, 51, 0));
    // Alt_L as the client's auto-repeat sends it, reaching the desktop as the Windows key.
    ASSERT_TRUE(client.key(XK_Alt_L, true));
    ASSERT_TRUE(client.key(XK_Alt_L, true));
    ASSERT_TRUE(client.pointer(1000, 800, 0));
    ASSERT_TRUE(client.key(XK_Menu, true));
    ASSERT_TRUE(client.pointer(1000, 800, rfbWheelUpMask));
    ASSERT_TRUE(client.pointer(1000, 800, 0));

    constexpr DWORD kAbsolute = MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE;
    constexpr WORD kScanWindows = 0x5B;
    const Records sent{
        mouseRecord(1, 2762, 1848, 0, kAbsolute),
        mouseRecord(2, 2762, 1848, 0, kAbsolute | MOUSEEVENTF_LEFTDOWN),
        mouseRecord(3, 2817, 1922, 0, kAbsolute | MOUSEEVENTF_LEFTUP),
        mouseRecord(4, 2817, 1922, 0, kAbsolute),
        keyRecord(5, VK_LWIN, kScanWindows, KEYEVENTF_EXTENDEDKEY),
        mouseRecord(6, 27617, 29570, 0, kAbsolute),
        mouseRecord(7, 27617, 29570, 0, kAbsolute | MOUSEEVENTF_LEFTDOWN),
        mouseRecord(8, 0, 0, 3 * 40, MOUSEEVENTF_WHEEL),
    };
    EXPECT_TRUE(serveUntil([&] { return sim::injectedInputs().size() >= sent.size(); },
                           kInputPatienceMs));
    EXPECT_EQ(takeInjected(), sent);

    client.disconnect();
    ASSERT_TRUE(serveUntil([&] { return server.sessionCount() == 0; }, kInputPatienceMs));
    EXPECT_EQ(takeInjected(),
              (Records{keyRecord(1, VK_LWIN, kScanWindows, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP),
                       mouseRecord(2, 0, 0, 0, MOUSEEVENTF_LEFTUP)}));
    EXPECT_EQ(sim::keysDown(), std::vector<BYTE>{});
}

} // namespace
} // namespace Vonari
