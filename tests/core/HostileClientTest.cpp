#include "support/ClientWire.h"
#include "support/LoopbackSession.h"
#include "support/TcpGreeting.h"
#include "support/TcpPeer.h"
#include "support/UnreadBytes.h"
#include "support/WaitUntil.h"

#include "core/TestPatternCapture.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <memory>

namespace Vonari {
namespace {

constexpr int kPromptMs = 3000;
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

std::unique_ptr<SysCapture> startedPattern()
{
    auto pattern = std::make_unique<TestPatternCapture>(kWidth, kHeight, Clock::steady());
    EXPECT_TRUE(pattern->start());
    return pattern;
}

// A raw client over loopback TCP, through the RFB 3.8 handshake to ServerInit.
class HostileClient : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.waitConnected());
        ASSERT_TRUE(loopback.acceptAndStart());
        handshakeBytes = greetOverTcp(peer, kPromptMs);
        ASSERT_GT(handshakeBytes, 0);
    }

    // Raw pixels and a first update, so that the session runs its frame loop; then an
    // incremental request it cannot answer (its area lies outside the framebuffer), followed by
    // the first two bytes of a KeyEvent.
    void askForNothingAndStopMidMessage()
    {
        peer.send(wire.setEncodings({0}) + wire.updateRequest(false, {0, 0, 16, 16}));
        ASSERT_TRUE(waitForUpdate());
        handshakeBytes = peer.receivedCount();
        peer.send(wire.updateRequest(true, {5000, 5000, 5016, 5016}) + QByteArray("\x04\x01", 2));
        // The session has read them before anything else comes.
        ASSERT_TRUE(waitUntil([&] { return unreadBytes(loopback.port()) == 0; }, kPromptMs));
    }

    // True once a whole update follows what was read so far.
    bool waitForUpdate()
    {
        for (qsizetype wanted = handshakeBytes + 4; peer.waitForReceived(wanted, kPromptMs);) {
            const qsizetype length = rawUpdateLength(peer.received(), handshakeBytes);
            if (length > 0 && peer.receivedCount() == handshakeBytes + length)
                return true;
            wanted = peer.receivedCount() + 1;
        }
        return false;
    }

    LoopbackSession loopback{startedPattern()};
    TcpPeer peer{loopback.port()};
    ClientWire wire{false};
    // What the client has read so far.
    qsizetype handshakeBytes = 0;
};

// A request that waits for damage must not keep the session from reading its socket: a client
// that leaves ends its session at once, by an orderly close and by a reset alike.
TEST_F(HostileClient, LeavingWhileARequestWaitsEndsTheSession)
{
    askForNothingAndStopMidMessage();
    peer.close();
    EXPECT_TRUE(loopback.waitFinished(kPromptMs));
}

TEST_F(HostileClient, ResetWhileARequestWaitsEndsTheSession)
{
    askForNothingAndStopMidMessage();
    peer.setReading(false);
    peer.send(QByteArray(4096, '\0')); // unread on the server's side too: a reset, not a close
    peer.close();
    EXPECT_TRUE(loopback.waitFinished(kPromptMs));
}

// The same session keeps reading: once the client completes its message and asks for the
// whole screen, the update comes.
TEST_F(HostileClient, AClientThatCompletesItsMessageIsServedAfterAnUnanswerableRequest)
{
    askForNothingAndStopMidMessage();
    peer.send(QByteArray(6, '\0') + wire.updateRequest(false, {0, 0, kHeight, kWidth}));
    EXPECT_TRUE(waitForUpdate());
}

} // namespace
} // namespace Vonari
