#include "support/LogCapture.h"
#include "support/MemoryClient.h"
#include "support/MemoryLinkListener.h"
#include "support/Occurrences.h"
#include "support/OptionsScope.h"
#include "support/WaitUntil.h"

#include "core/Server.h"
#include "core/SessionRegistry.h"
#include "program/PlatformServices.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr int kPatienceMs = 5000;
const std::string kRefusalLine =
    "[Server] 32 connections are in their handshake: refusing new ones until one completes\n";

// Connections that never finish their handshake hold a session thread each; only so many may
// do so at once, and sessions past the handshake do not count.
TEST(HandshakeLimit, ConnectionsBeyondTheLimitAreClosedWithOneLinePerBurst)
{
    OptionsScope scope;
    scope->testPattern = true;
    scope->testPatternWidth = 64;
    scope->testPatternHeight = 48;
    Server server(platformServices());
    auto* listener = new MemoryLinkListener;
    server.addListener(listener);
    ASSERT_TRUE(server.start());

    std::vector<MemoryPeer> silent;
    for (int i = 0; i < SessionRegistry::kMaxHandshakes; ++i)
        silent.push_back(listener->connectClient());
    ASSERT_EQ(server.sessionCount(), SessionRegistry::kMaxHandshakes);

    LogCapture console;
    std::vector<MemoryPeer> refused;
    for (int i = 0; i < 3; ++i)
        refused.push_back(listener->connectClient());
    const int countWhileFull = server.sessionCount();
    // One of the silent clients completes its handshake: a place is free again once its
    // session has marked it complete.
    MemoryClient greeted(silent.front());
    const bool greetedInTime = greeted.greet();
    const bool admitted = waitUntil(
        [&] { return listener->connectClient().isConnected(); }, kPatienceMs);
    // That newcomer, silent too, fills the place again: the next one opens a new burst.
    refused.push_back(listener->connectClient());
    const std::string said = console.errors();

    EXPECT_EQ(countWhileFull, SessionRegistry::kMaxHandshakes);
    EXPECT_TRUE(greetedInTime);
    EXPECT_TRUE(admitted);
    EXPECT_EQ(occurrences(said, kRefusalLine), 2u) << said;
    for (MemoryPeer& peer : refused)
        EXPECT_FALSE(peer.isConnected());

    server.stop();
}

} // namespace
} // namespace Vonari
