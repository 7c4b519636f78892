#include "support/ConnectWhileServing.h"
#include "support/ListenerPort.h"
#include "support/VncClient.h"
#include "support/WaitUntil.h"

#include "core/Server.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "program/PlatformServices.h"
#include "windows/CapturePlugin.h"

#include <sim/Clipboard.h>

#include <gtest/gtest.h>

#include <memory>

// libvncclient, a client nobody here wrote, shares its clipboard with the simulated PC's
// through the whole server: its ClientCutText lands on the clipboard with CR LF line ends, and
// a copy on the PC reaches its GotXCutText with LF alone.

namespace Vonari {
namespace {

constexpr int kPatienceMs = 10000;

TEST(ClipboardOverTcp, ThirdPartyClientAndPcShareTheirClipboards)
{
    ServerSettings settings;
    settings.session.clipboardSync = true;
    ServerPlatform platform = platformServices(Clock::steady());
    platform.createCapture = [](const SharedCaptureTarget& target) {
        return createCapturePlugin(
            {.testPattern = true, .testPatternWidth = 64, .testPatternHeight = 48}, target,
            Clock::steady());
    };
    LaneServer lanes{Clock::steady()};
    Server server(std::move(platform), settings, lanes, 0, Clock::steady());
    auto* listener = new TcpLinkListener(Clock::steady());
    server.addListener(listener);
    ASSERT_TRUE(server.start());

    VncClient client(listenerPort(*listener));
    ASSERT_TRUE(connectWhileServing(client, kPatienceMs));

    ASSERT_TRUE(client.sendCutText("from the tablet\nsecond line"));
    EXPECT_TRUE(serveUntil(
        [] { return sim::clipboardText() == u"from the tablet\r\nsecond line"; }, kPatienceMs));

    ASSERT_TRUE(sim::copyText(u"from the PC\r\nline two"));
    serveUntil(
        [&] {
            client.handleMessage(10);
            return !client.cutTexts().empty();
        },
        kPatienceMs);
    ASSERT_EQ(client.cutTexts().size(), 1u);
    EXPECT_EQ(client.cutTexts()[0], "from the PC\nline two");
    client.disconnect();
    server.stop();
}

} // namespace
} // namespace Vonari
