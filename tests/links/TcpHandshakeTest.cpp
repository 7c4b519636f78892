#include "links/TcpLinkListener.h"

#include "support/FakeCapture.h"
#include "support/ListenerPort.h"
#include "support/SessionEnd.h"
#include "support/VncClient.h"
#include "support/WaitUntil.h"

#include "core/FramePump.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"
#include "links/ILink.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;

// A client nobody here wrote greets a session over a real TCP link, as a tablet would.
TEST(TcpHandshakeTest, LibvncclientReadsServerInitFromASessionBehindTheListener)
{
    TcpLinkListener listener;
    ASSERT_TRUE(listener.listen(0));
    const uint16_t port = listenerPort(listener);

    VncClient client(port);
    std::atomic<bool> finished = false;
    bool connected = false;
    std::thread clientThread([&] {
        connected = client.connect();
        finished = true;
    });

    ILink* link = acceptLink(listener, kPatienceMs);
    const bool accepted = link != nullptr;

    SessionEnd sessionEnded;
    FramePump pump;
    pump.setCapture(std::make_unique<FakeCapture>());
    std::unique_ptr<RfbProtocol> protocol;
    std::unique_ptr<Session> session;
    if (accepted) {
        protocol = std::make_unique<RfbProtocol>(link, nullptr, &pump);
        session = std::make_unique<Session>(protocol.get());
        sessionEnded.watch(*session);
        link->moveToThread(session.get());
        session->start();
    }
    // The client's own time-outs bound its handshake.
    clientThread.join();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(connected);
    EXPECT_EQ(client.width(), 1584);
    EXPECT_EQ(client.height(), 1184);
    EXPECT_EQ(client.desktopName(), "Vonari");

    client.disconnect();
    EXPECT_TRUE(sessionEnded.waitFor(kPatienceMs));
    EXPECT_TRUE(session->wait(kPatienceMs));
    session.reset();
    protocol.reset();
}

} // namespace
} // namespace Vonari
