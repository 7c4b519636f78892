#include "support/ClientWire.h"
#include "support/ListenerPort.h"
#include "support/OptionsScope.h"
#include "support/TcpGreeting.h"
#include "support/TcpPeer.h"
#include "support/ThreadCount.h"
#include "support/WaitUntil.h"

#include "core/Server.h"
#include "core/SessionRegistry.h"
#include "links/TcpLinkListener.h"
#include "program/PlatformServices.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

constexpr int kPatienceMs = 10000;
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

int descriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// A server of the test pattern behind a real TCP listener on a free port. What it runs when
// no client is connected is its idle state, which churn must leave it in.
class ServerChurn : public testing::Test
{
protected:
    void SetUp() override
    {
        scope->testPattern = true;
        scope->testPatternWidth = kWidth;
        scope->testPatternHeight = kHeight;
        ServerPlatform platform = platformServices();
        platform.releaseFreedMemory = [this, release = platform.releaseFreedMemory] {
            ++memoryReleases;
            release();
        };
        server = std::make_unique<Server>(std::move(platform), 0);
        auto* listener = new TcpLinkListener;
        server->addListener(listener);
        ASSERT_TRUE(server->start());
        port = listenerPort(*listener);
        idleThreads = threadCount();
        idleDescriptors = descriptorCount();
    }

    void TearDown() override { server->stop(); }

    // Every session has ended, and the threads and descriptors are those of the idle server;
    // what the sessions allocated has been given back.
    void expectIdleAgain()
    {
        EXPECT_TRUE(serveUntil([&] { return server->sessionCount() == 0; }))
            << server->sessionCount() << " sessions left";
        EXPECT_GT(memoryReleases.load(), 0);
        EXPECT_TRUE(serveUntil([&] { return threadCount() == idleThreads; }))
            << threadCount() << " threads, " << idleThreads << " when idle";
        EXPECT_TRUE(serveUntil([&] { return descriptorCount() == idleDescriptors; }))
            << descriptorCount() << " descriptors, " << idleDescriptors << " when idle";
    }

    // A new client gets through its handshake and receives a whole first update.
    void expectANewClientServed()
    {
        TcpPeer peer(port);
        // Set by the greeting's thread while this one serves and looks.
        std::atomic<qsizetype> read = -1;
        EXPECT_TRUE(serveUntil([&] { return peer.waitConnected(0); }));
        std::thread greeting([&] { read = greetOverTcp(peer, kPatienceMs); });
        const bool greeted = serveUntil([&] { return read != -1 || peer.receivedCount() > 0; });
        greeting.join();
        ASSERT_TRUE(greeted);
        ASSERT_GT(read.load(), 0);
        peer.send(wire.setEncodings({0}) + wire.updateRequest(false, {0, 0, kHeight, kWidth}));
        EXPECT_TRUE(serveUntil([&] { return rawUpdateLength(peer.received(), read.load()) > 0; }));
        peer.close();
    }

    OptionsScope scope;
    std::unique_ptr<Server> server;
    uint16_t port = 0;
    int idleThreads = 0;
    int idleDescriptors = 0;
    std::atomic<int> memoryReleases = 0;
    ClientWire wire{false};
};

// Clients that vanish at every stage: before the handshake ends, right after it, and in the
// middle of an update, by an orderly close and by a reset.
TEST_F(ServerChurn, ClientsThatVanishLeaveNothingBehind)
{
    constexpr int kRounds = 4;
    constexpr int kClientsPerRound = 12;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<TcpPeer>> peers;
        std::vector<std::thread> clients;
        std::atomic<int> finished = 0;
        for (int i = 0; i < kClientsPerRound; ++i) {
            peers.push_back(std::make_unique<TcpPeer>(port));
            TcpPeer& peer = *peers.back();
            const int stage = i % 4;
            const bool reset = (i / 4 + round) % 2 == 1;
            clients.emplace_back([&peer, &finished, stage, reset, this] {
                if (stage == 0) {
                    peer.send("RFB 003.0"); // a version cut short
                } else if (const qsizetype read = greetOverTcp(peer, kPatienceMs);
                           read > 0 && stage > 1) {
                    peer.send(wire.setEncodings({0})
                              + wire.updateRequest(false, {0, 0, kHeight, kWidth}));
                    // Part of the update, or all of it; the rest stays unread.
                    peer.waitForReceived(read + (stage == 2 ? 100 : 4), kPatienceMs);
                }
                if (reset)
                    peer.setReading(false);
                peer.close();
                ++finished;
            });
        }
        const bool allDone = serveUntil([&] { return finished == kClientsPerRound; });
        for (std::thread& client : clients)
            client.join();
        EXPECT_TRUE(allDone);
    }
    expectIdleAgain();
    expectANewClientServed();
}

// Many connections that never say a word: only so many hold a session at once, the others are
// closed at once; once they have all gone the server is as it was and serves a new client.
TEST_F(ServerChurn, AHandshakeStormIsBoundedAndLeavesNothingBehind)
{
    constexpr int kConnections = 100;
    std::vector<std::unique_ptr<TcpPeer>> peers;
    for (int i = 0; i < kConnections; ++i)
        peers.push_back(std::make_unique<TcpPeer>(port));
    testing::internal::CaptureStderr();
    const bool connected = serveUntil([&] {
        int closed = 0;
        for (const auto& peer : peers)
            closed += peer->waitForServerClose(0) ? 1 : 0;
        return server->sessionCount() == SessionRegistry::kMaxHandshakes
               && closed == kConnections - SessionRegistry::kMaxHandshakes;
    });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(connected) << server->sessionCount() << " sessions";
    EXPECT_NE(said.find("[Server] 32 connections are in their handshake"), std::string::npos);

    peers.clear();
    expectIdleAgain();
    expectANewClientServed();
}

} // namespace
} // namespace Vonari
