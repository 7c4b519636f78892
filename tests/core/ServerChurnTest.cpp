#include "support/ClientWire.h"
#include "support/ListenerPort.h"
#include "support/LogCapture.h"
#include "support/TcpGreeting.h"
#include "support/TcpPeer.h"
#include "support/ThreadCount.h"
#include "support/VncClient.h"
#include "support/WaitUntil.h"

#include "core/Server.h"
#include "core/TestPatternCapture.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "program/PlatformServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

constexpr int kChurnPatienceMs = 10000;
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
        ServerPlatform platform = platformServices(Clock::steady());
        platform.createCapture = [](const SharedCaptureTarget&) -> std::unique_ptr<SysCapture> {
            return std::make_unique<TestPatternCapture>(kWidth, kHeight, Clock::steady());
        };
        platform.releaseFreedMemory = [this, release = platform.releaseFreedMemory] {
            ++memoryReleases;
            release();
        };
        server = std::make_unique<Server>(std::move(platform), ServerSettings{}, lanes, 0,
                                          Clock::steady());
        auto* listener = new TcpLinkListener(Clock::steady());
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
        std::atomic<bool> over = false;
        EXPECT_TRUE(serveUntil([&] { return peer.waitConnected(0); }));
        // The server greets on this thread, so it serves while the client plays its part.
        std::thread greeting([&] {
            read = greetOverTcp(peer, kChurnPatienceMs);
            over = true;
        });
        const bool greeted = serveUntil([&] { return over.load(); });
        greeting.join();
        ASSERT_TRUE(greeted);
        ASSERT_GT(read.load(), 0);
        peer.send(wire.setEncodings({0}) + wire.updateRequest(false, {0, 0, kHeight, kWidth}));
        EXPECT_TRUE(serveUntil([&] { return rawUpdateLength(peer.received(), read.load()) > 0; }));
        peer.close();
    }

    LaneServer lanes{Clock::steady()};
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
                } else if (const qsizetype read = greetOverTcp(peer, kChurnPatienceMs);
                           read > 0 && stage > 1) {
                    peer.send(wire.setEncodings({0})
                              + wire.updateRequest(false, {0, 0, kHeight, kWidth}));
                    // Part of the update, or all of it; the rest stays unread.
                    peer.waitForReceived(read + (stage == 2 ? 100 : 4), kChurnPatienceMs);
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

// Raises the soft limit on descriptors to the hard one: the storm holds both ends of each
// connection in this process.
void allowAllDescriptors()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Keeps a few low descriptor numbers from the storm until released: libvncclient waits on its
// socket with select, which takes only numbers below 1,024, and a new socket takes the lowest
// free number.
class LowDescriptors
{
public:
    LowDescriptors()
    {
        for (int& held : descriptors)
            held = ::open("/dev/null", O_RDONLY);
    }
    ~LowDescriptors() { release(); }

    LowDescriptors(const LowDescriptors&) = delete;
    LowDescriptors& operator=(const LowDescriptors&) = delete;

    void release()
    {
        for (int& held : descriptors)
            if (held >= 0)
                ::close(std::exchange(held, -1));
    }

private:
    std::array<int, 16> descriptors{};
};

// Connections that open and never finish their handshake, half of them after a part of the
// version, held open on this thread.
class SilentStorm
{
public:
    static constexpr int kConnections = 1000;

    // Opens them in batches that the listen queue holds, serving in between; false when the
    // server did not take a batch in time.
    bool open(uint16_t port)
    {
        while (sockets.size() < size_t(kConnections)) {
            for (int i = 0; i < kBatch; ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                sockets.back()->connectToHost(QHostAddress::LocalHost, port);
                if (sockets.size() % 2 == 0)
                    sockets.back()->write("RFB 00");
            }
            if (!serveUntil([&] { return waiting() == int(sockets.size()); }))
                return false;
        }
        return true;
    }

    // Connections greeted with the server's version and still open.
    int waiting() const
    {
        return int(std::ranges::count_if(sockets, [](const auto& socket) {
            return socket->state() == QAbstractSocket::ConnectedState
                   && socket->bytesAvailable() >= kServerVersionLength;
        }));
    }

private:
    static constexpr qint64 kServerVersionLength = 12;
    static constexpr int kBatch = 25;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
};

// During a storm of silent connections a viewer nobody here wrote gets its first whole frame
// within 2 s, and the storm costs the server no threads; once the storm has gone the server is
// as it was.
TEST_F(ServerChurn, SilentConnectionsCostNoThreadsAndKeepNoViewerOut)
{
    allowAllDescriptors();
    LowDescriptors forTheViewer;
    auto storm = std::make_unique<SilentStorm>();
    ASSERT_TRUE(storm->open(port)) << storm->waiting() << " connections waiting";
    EXPECT_LT(threadCount(), idleThreads + 10);
    forTheViewer.release();

    std::atomic<bool> done = false;
    bool framed = false;
    double seconds = 0;
    std::thread viewer([&] {
        const auto start = std::chrono::steady_clock::now();
        VncClient client(port);
        framed = client.connect();
        while (framed && client.updates() == 0)
            framed = client.handleMessage(kChurnPatienceMs);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        client.disconnect();
        done = true;
    });
    const bool finished = serveUntil([&] { return done.load(); });
    viewer.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(framed);
    EXPECT_LT(seconds, 2.0);
    EXPECT_LT(threadCount(), idleThreads + 10);

    storm.reset();
    expectIdleAgain();
}

// A client that sends its handshake a byte every 100 ms gets through it under the storm.
TEST_F(ServerChurn, ASlowHonestClientGetsInDuringTheStorm)
{
    allowAllDescriptors();
    auto storm = std::make_unique<SilentStorm>();
    ASSERT_TRUE(storm->open(port)) << storm->waiting() << " connections waiting";

    { // the peer's thread ends with this block, before the idle check
        TcpPeer peer(port);
        ASSERT_TRUE(serveUntil([&] { return peer.waitConnected(0); }));
        const QByteArray handshake("RFB 003.008\n\x01\x01", 14);
        auto next = std::chrono::steady_clock::now();
        for (const char byte : handshake) {
            next += std::chrono::milliseconds(100);
            serveUntil([&] { return std::chrono::steady_clock::now() >= next; });
            peer.send(QByteArray(1, byte));
        }
        // The version, the security types and result, and ServerInit with its name.
        constexpr qsizetype kAnswered = 12 + 2 + 4 + 24 + 6;
        EXPECT_TRUE(serveUntil([&] { return peer.receivedCount() >= kAnswered; }))
            << peer.receivedCount() << " bytes received";
        EXPECT_EQ(peer.received().right(6), "Vonari");
        peer.close();
    }

    storm.reset();
    expectIdleAgain();
}

} // namespace
} // namespace Vonari
