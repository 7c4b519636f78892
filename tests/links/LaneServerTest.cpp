#include "support/LaneClient.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/Occurrences.h"
#include "support/WaitUntil.h"

#include "links/LaneServer.h"
#include "links/WaitingRoomSize.h"

#include <sim/Machine.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The lane listener on loopback: its port, the hellos it reads and where it hands the lanes.

namespace Vonari {
namespace {


constexpr int kWaitMs = 10000;
constexpr uint64_t kToken = 0x0123456789abcdefull;
constexpr char kSilent[] = "[LaneServer] a connection never said who it was\n";
constexpr char kUnknown[] = "[LaneServer] a lane quoted a token nobody is waiting for\n";

// The lanes a token's function was handed, each kept open until the end of the test.
class Adopted
{
public:
    ~Adopted()
    {
        for (const Lane& lane : lanes)
            closesocket(lane.socket);
    }

    LaneServer::Adopt function()
    {
        return [this](SOCKET socket, uint8_t lane) {
            std::lock_guard lock(mutex);
            lanes.push_back({socket, lane});
        };
    }

    size_t count() const
    {
        std::lock_guard lock(mutex);
        return lanes.size();
    }

    struct Lane
    {
        SOCKET socket;
        uint8_t number;
    };

    mutable std::mutex mutex;
    std::vector<Lane> lanes;
};

TEST(LaneServer, ATakenPortFallsBackToAFreeOneAndTheFirstPortStays)
{
    LaneAcceptor holder;
    ASSERT_NE(holder.port(), 0);
    LaneServer server{Clock::steady()};
    LogCapture console;
    const uint16_t port = server.start(holder.port());
    const std::string err = console.errors();
    EXPECT_NE(port, 0);
    EXPECT_NE(port, holder.port());
    EXPECT_EQ(occurrences(err, "[LaneServer] port " + std::to_string(holder.port())
                                   + " is taken; asking for any free port. A firewall that "
                                     "allows only the known lane port will block the tiles.\n"),
              1u)
        << err;
    LogCapture again;
    EXPECT_EQ(server.start(0), port);
    EXPECT_EQ(server.start(uint16_t(port + 1)), port);
    EXPECT_EQ(again.errors(), "");
}

TEST(LaneServer, AFreeRequestedPortIsTheOneUsed)
{
    uint16_t wanted = 0;
    {
        LaneAcceptor probe;
        wanted = probe.port();
    }
    LaneServer server{Clock::steady()};
    EXPECT_EQ(server.start(wanted), wanted);
}

TEST(LaneServer, AHelloWithARegisteredTokenHandsTheLaneOver)
{
    LaneServer server{Clock::steady()};
    const uint16_t port = server.start(0);
    ASSERT_NE(port, 0);
    Adopted adopted;
    server.registerToken(kToken, adopted.function());

    // Over IPv4, whole; and in two pieces, the last byte after the first eight have waited.
    LaneClient whole(port, kToken, 3);
    ASSERT_TRUE(waitUntil([&] { return adopted.count() == 1; }, kWaitMs));
    LaneClient pieces(port, LaneClient::hello(kToken, 200).left(8));
    ASSERT_TRUE(pieces.peer.waitConnected());
    pieces.peer.send(LaneClient::hello(kToken, 200).right(1));
    ASSERT_TRUE(waitUntil([&] { return adopted.count() == 2; }, kWaitMs));

    EXPECT_EQ(adopted.lanes[0].number, 3);
    EXPECT_EQ(adopted.lanes[1].number, 200);
    // The sockets are the lanes themselves.
    EXPECT_EQ(send(adopted.lanes[0].socket, "to whole", 8, 0), 8);
    EXPECT_EQ(send(adopted.lanes[1].socket, "to pieces", 9, 0), 9);
    EXPECT_TRUE(whole.peer.waitForReceived(8));
    EXPECT_TRUE(pieces.peer.waitForReceived(9));
    EXPECT_EQ(whole.peer.received(), "to whole");
    EXPECT_EQ(pieces.peer.received(), "to pieces");
}

// Lets the server look at the connections awaiting their hello once more, at the time the
// clock shows now: a lane of its own ends the server's poll, and its handing over says that the
// look is done. The connections that came before it have been accepted by then. False when the
// lane was not handed over in time.
bool lookAgain(LaneServer& server, uint16_t port)
{
    constexpr uint64_t kLookToken = kToken + 7;
    Adopted looked;
    server.registerToken(kLookToken, looked.function());
    LaneClient lane(port, kLookToken, 0);
    const bool looks = waitUntil([&] { return looked.count() == 1; }, kWaitMs);
    EXPECT_TRUE(looks);
    server.cancelToken(kLookToken);
    return looks;
}

struct RefusalCase
{
    const char* what;
    QByteArray opening;
    bool cancelled;  // the token was cancelled before the lane came
    bool closeAfter; // the client ends its side after the opening
    const char* line;
};

TEST(LaneServer, ConnectionsWithoutAWaitedForTokenAreClosedWithTheirLine)
{
    const RefusalCase cases[] = {
        {"unknown token", LaneClient::hello(kToken + 1, 0), false, false, kUnknown},
        {"cancelled token", LaneClient::hello(kToken, 0), true, false, kUnknown},
        {"short hello, then the end", LaneClient::hello(kToken, 0).left(8), false, true, kSilent},
    };
    LaneServer server{Clock::steady()};
    const uint16_t port = server.start(0);
    ASSERT_NE(port, 0);
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        Adopted adopted;
        server.registerToken(kToken, adopted.function());
        if (c.cancelled)
            server.cancelToken(kToken);
        LogCapture console;
        LaneClient client(port, c.opening);
        if (c.closeAfter) {
            client.peer.close();
            // A lane that comes later is read after the end of this one.
            constexpr uint64_t kLater = kToken + 2;
            Adopted later;
            server.registerToken(kLater, later.function());
            LaneClient laterLane(port, kLater, 0);
            EXPECT_TRUE(waitUntil([&] { return later.count() == 1; }, kWaitMs));
            server.cancelToken(kLater);
        } else {
            EXPECT_TRUE(client.peer.waitForServerClose());
        }
        const std::string err = console.errors();
        EXPECT_EQ(occurrences(err, c.line), 1u) << err;
        EXPECT_EQ(adopted.count(), 0u);
        server.cancelToken(kToken);
        // A lane handed over ends the run of refusals: the next case's is the first of its own.
        ASSERT_TRUE(lookAgain(server, port));
    }
}

// A started server whose hellos' patience runs on the test's clock, with kToken registered.
class LaneServerOnClock : public testing::Test
{
protected:
    void SetUp() override
    {
        port = server.start(0);
        ASSERT_NE(port, 0);
        server.registerToken(kToken, adopted.function());
    }

    ManualClock clock;
    LaneServer server{clock};
    uint16_t port = 0;
    Adopted adopted;
};

// A hello cut short is given the whole patience, counted from its connection, and no more.
TEST_F(LaneServerOnClock, AConnectionThatFallsSilentIsClosedWhenItsPatienceRunsOut)
{
    LogCapture console;
    LaneClient client(port, LaneClient::hello(kToken, 0).left(8));
    ASSERT_TRUE(client.peer.waitConnected());
    lookAgain(server, port);

    clock.advance(LaneServer::kHelloPatience - std::chrono::milliseconds(1));
    lookAgain(server, port);
    EXPECT_EQ(occurrences(console.errors(), kSilent), 0u) << console.errors();
    EXPECT_FALSE(client.peer.waitForServerClose(0));

    clock.advance(std::chrono::milliseconds(1));
    lookAgain(server, port);
    EXPECT_TRUE(client.peer.waitForServerClose());
    EXPECT_EQ(occurrences(console.errors(), kSilent), 1u) << console.errors();
    EXPECT_EQ(adopted.count(), 0u);
}

// The clock stands still until the lane is in: had the server waited for the silent ones
// first, the lane would never have come through.
TEST_F(LaneServerOnClock, SilentConnectionsHoldUpNoOtherLane)
{
    LogCapture console;
    std::vector<std::unique_ptr<LaneClient>> silent;
    for (int i = 0; i < 4; ++i)
        silent.push_back(std::make_unique<LaneClient>(port, QByteArray()));
    for (auto& client : silent)
        ASSERT_TRUE(client->peer.waitConnected());

    LaneClient lane(port, kToken, 1);
    ASSERT_TRUE(waitUntil([&] { return adopted.count() == 1; }, kWaitMs));
    clock.advance(LaneServer::kHelloPatience);
    lookAgain(server, port);
    for (auto& client : silent)
        EXPECT_TRUE(client->peer.waitForServerClose());
    // One line for the run of them.
    EXPECT_EQ(occurrences(console.errors(), kSilent), 1u) << console.errors();
}

// A connection that never says a word: a plain socket without a thread of its own, so that a
// test can hold as many as the server's room takes.
class SilentConnection
{
public:
    explicit SilentConnection(uint16_t port)
    {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        connected_ = socket_.waitForConnected(kWaitMs);
    }

    bool connected() const { return connected_; }

    // True once the server has ended the connection.
    bool waitForServerClose(int milliseconds = kWaitMs)
    {
        if (socket_.state() == QAbstractSocket::ConnectedState)
            socket_.waitForReadyRead(milliseconds);
        return socket_.state() != QAbstractSocket::ConnectedState;
    }

private:
    QTcpSocket socket_;
    bool connected_ = false;
};

// Fills a room of that size with silent connections. Fewer at a time than the backlog holds
// wait to be accepted, or the system would drop the next ones' opening and have them try again
// a second later; the look between them needs a place of its own in the room.
void fillRoom(LaneServer& server, uint16_t port, size_t room,
              std::vector<std::unique_ptr<SilentConnection>>& silent)
{
    constexpr size_t kBatch = LaneServer::kBacklog / 2;
    while (silent.size() < room) {
        silent.push_back(std::make_unique<SilentConnection>(port));
        ASSERT_TRUE(silent.back()->connected()) << silent.size();
        if (silent.size() % kBatch == 0 && silent.size() < room) {
            ASSERT_TRUE(lookAgain(server, port)) << silent.size() << " held";
        }
    }
}

// Newcomers to a full room push out the connections that have waited longest without a byte,
// with one line for the run of pushes, and a lane among them is adopted at once. The clock
// stands still: the oldest go to make room, not for want of time. A small room, and one of the
// size the server takes in use, which is filled with more connections than one wait of the
// system's watches at once.
TEST(LaneServer, AFullWaitingRoomPushesTheLongestSilentOutWithOneLine)
{
    for (const size_t room : {size_t{4}, waitingRoomSize()}) {
        SCOPED_TRACE(room);
        // Closed after the server, which then closes those it still holds without a line.
        std::vector<std::unique_ptr<SilentConnection>> silent;
        ManualClock clock;
        LaneServer server(clock, room);
        const uint16_t port = server.start(0);
        ASSERT_NE(port, 0);
        Adopted adopted;
        server.registerToken(kToken, adopted.function());
        LogCapture console;
        ASSERT_NO_FATAL_FAILURE(fillRoom(server, port, room, silent));
        EXPECT_EQ(console.errors(), "");

        silent.push_back(std::make_unique<SilentConnection>(port)); // one too many
        EXPECT_TRUE(silent[0]->waitForServerClose());
        LaneClient lane(port, kToken, 1);
        ASSERT_TRUE(waitUntil([&] { return adopted.count() == 1; }, kWaitMs));
        EXPECT_TRUE(silent[1]->waitForServerClose());
        EXPECT_FALSE(silent[2]->waitForServerClose(0));
        const std::string said = console.errors();
        EXPECT_EQ(occurrences(said, "[LaneServer] " + std::to_string(room)
                                        + " connections await their hello: the longest silent "
                                          "ones make room for new ones\n"),
                  1u)
            << said;
    }
}

struct FailureCase
{
    const char* call; // the system call that fails, as Windows names it
    DWORD error;
};

// A failing wait or accept holds new lanes back only while it lasts: one line for a run of
// failures, a pause on the clock before each try, and the lane that came meanwhile is adopted
// once the call works again. The silent connection is still given its time.
TEST(LaneServer, AFailingWaitOrAcceptIsTriedAgainAfterAPauseWithOneLine)
{
    const FailureCase cases[] = {
        {"WSAPoll", WSAENOBUFS},
        {"accept", WSAEMFILE},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.call);
        ManualClock clock;
        LaneServer server(clock);
        const uint16_t port = server.start(0);
        ASSERT_NE(port, 0);
        Adopted adopted;
        server.registerToken(kToken, adopted.function());
        LogCapture console;
        // With a hello to wait for, the server watches its connections rather than accepting.
        SilentConnection silent(port);
        ASSERT_TRUE(silent.connected());
        ASSERT_TRUE(lookAgain(server, port));

        sim::failEvery(c.call, c.error);
        LaneClient lane(port, kToken, 1);
        ASSERT_TRUE(clock.awaitWaitOf(LaneServer::kRetryPause));
        clock.advance(LaneServer::kRetryPause);
        ASSERT_TRUE(clock.awaitWaitOf(LaneServer::kRetryPause));
        // The last failure of the run.
        sim::failNext(c.call, c.error);
        clock.advance(LaneServer::kRetryPause);
        ASSERT_TRUE(clock.awaitWaitOf(LaneServer::kRetryPause));
        EXPECT_EQ(adopted.count(), 0u);

        clock.advance(LaneServer::kRetryPause);
        EXPECT_TRUE(waitUntil([&] { return adopted.count() == 1; }, kWaitMs));
        const std::string said = console.errors();
        EXPECT_EQ(occurrences(said, std::string("[LaneServer] ") + c.call + " failed with error "
                                        + std::to_string(c.error) + "; trying again every "
                                        + std::to_string(LaneServer::kRetryPause.count())
                                        + " ms\n"),
                  1u)
            << said;
        EXPECT_EQ(said.find(kSilent), std::string::npos) << said;
        EXPECT_FALSE(silent.waitForServerClose(0));
    }
}

// A wait that keeps failing holds no connection beyond its patience.
TEST_F(LaneServerOnClock, ConnectionsRunOutOfPatienceWhileTheWaitKeepsFailing)
{
    LogCapture console;
    SilentConnection first(port);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(lookAgain(server, port));
    sim::failEvery("WSAPoll", WSAENOBUFS);
    // Ends the wait under way, which began before the failures.
    SilentConnection second(port);
    ASSERT_TRUE(second.connected());
    ASSERT_TRUE(clock.awaitWaitOf(LaneServer::kRetryPause));

    clock.advance(LaneServer::kHelloPatience);
    EXPECT_TRUE(first.waitForServerClose());
    EXPECT_TRUE(second.waitForServerClose());
    // One line for the run of them.
    EXPECT_EQ(occurrences(console.errors(), kSilent), 1u) << console.errors();
}

// Connections that say nothing, or quote a token nobody waits for, have one line for each run
// of them of each kind, however many come: a lane handed over ends the run, and the next
// refusal after it has its line again.
TEST_F(LaneServerOnClock, RefusedConnectionsHaveOneLineForEachRunOfThem)
{
    constexpr int kEachKind = 6;
    LogCapture console;
    for (size_t run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        std::vector<std::unique_ptr<SilentConnection>> silent;
        for (int i = 0; i < kEachKind; ++i) {
            silent.push_back(std::make_unique<SilentConnection>(port));
            ASSERT_TRUE(silent.back()->connected());
            LaneClient junk(port, LaneClient::hello(kToken + 1, 0));
            EXPECT_TRUE(junk.peer.waitForServerClose());
        }
        clock.advance(LaneServer::kHelloPatience);
        // Its lane is handed over once the silent ones are closed.
        ASSERT_TRUE(lookAgain(server, port));
        for (auto& connection : silent)
            EXPECT_TRUE(connection->waitForServerClose());
        EXPECT_EQ(occurrences(console.errors(), kSilent), run) << console.errors();
        EXPECT_EQ(occurrences(console.errors(), kUnknown), run) << console.errors();
    }
}

struct EndCase
{
    const char* what;
    bool helloPending; // a connection has sent a part of its hello
    bool pollFails;    // every wait for the connections fails
};

// Destroying the server must end its thread whether it waits in accept, for hellos, or out a
// pause after a failure, which its clock alone would never end.
TEST(LaneServer, TheServerEndsPromptlyWhateverItWaitsFor)
{
    const EndCase cases[] = {
        {"waiting to accept", false, false},
        {"waiting for a hello", true, false},
        {"pausing after a failed wait", true, true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        auto server = std::make_unique<LaneServer>(clock);
        const uint16_t port = server->start(0);
        ASSERT_NE(port, 0);
        if (c.pollFails)
            sim::failEvery("WSAPoll", WSAENOBUFS);
        std::unique_ptr<LaneClient> silent;
        if (c.helloPending) {
            silent = std::make_unique<LaneClient>(port, QByteArray("\x01", 1));
            ASSERT_TRUE(silent->peer.waitConnected());
        }
        if (c.pollFails) {
            ASSERT_TRUE(clock.awaitWaitOf(LaneServer::kRetryPause));
        }
        auto ending = std::async(std::launch::async, [&] { server.reset(); });
        ASSERT_EQ(ending.wait_for(LaneServer::kHelloPatience / 4), std::future_status::ready);
        if (silent) {
            EXPECT_TRUE(silent->peer.waitForServerClose());
        }
    }
}

} // namespace
} // namespace Vonari
