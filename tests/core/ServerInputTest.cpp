#include "support/FakeCapture.h"
#include "support/ListenerPort.h"
#include "support/VncLog.h"
#include "support/WaitUntil.h"

#include "core/Server.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "program/PlatformServices.h"
#include "windows/InputLog.h"

#include <gtest/gtest.h>
#include <rfb/rfbclient.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// libvncclient, a client nobody here wrote, sends keys and pointer events to a running server
// built on the program's platform services; the desktop's input log shows what the session
// injected, mapped to the desktop.

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;

using Lines = std::vector<std::string>;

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
// points are halved. Keys down when the client leaves are let go with its session.
TEST(ServerInput, ClientKeysAndPointerReachTheDesktopMapped)
{
    ServerSettings settings;
    settings.session.input.keyMapMode = KeyMapMode::SwapMetaAlt;
    settings.session.input.outputSize = {1584, 1184};
    ServerPlatform platform = platformServices();
    platform.createCapture = [] {
        auto capture = std::make_unique<FakeCapture>();
        capture->native = {792, 592};
        capture->desktop[2] = 792;
        capture->desktop[3] = 592;
        capture->scale = 1.5;
        return std::unique_ptr<SysCapture>(std::move(capture));
    };
    LaneServer lanes;
    Server server(std::move(platform), settings, lanes, 0);
    auto* listener = new TcpLinkListener;
    server.addListener(listener);
    ASSERT_TRUE(server.start());
    desktopInputLog().clear();

    InputSender client(listenerPort(*listener));
    std::atomic<bool> connectDone = false;
    bool connected = false;
    std::thread connecting([&] {
        connected = client.connect();
        connectDone = true;
    });
    const bool served = serveUntil([&] { return connectDone.load(); }, kPatienceMs);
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

    const Lines sent{"scale 1.5",
                     "mapping 0 0 792 592",
                     "move 50 25",
                     "button 0 down 50 25 1",
                     "button 0 up 51 26 1",
                     "move 51 26",
                     "key ffeb down",
                     "move 500 400",
                     "button 0 down 500 400 1",
                     "wheel 3 vertical lines"};
    EXPECT_TRUE(serveUntil([&] { return desktopInputLog().lines().size() >= sent.size(); },
                           kPatienceMs));
    EXPECT_EQ(desktopInputLog().lines(), sent);

    client.disconnect();
    ASSERT_TRUE(serveUntil([&] { return server.sessionCount() == 0; }, kPatienceMs));
    Lines released = sent;
    released.insert(released.end(), {"release button 0", "release key ffeb"});
    EXPECT_EQ(desktopInputLog().lines(), released);
}

} // namespace
} // namespace Vonari
