#include "support/LaneClient.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/Occurrences.h"
#include "support/WaitUntil.h"

#include "links/LaneServer.h"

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
    LaneServer server;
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
    LaneServer server;
    EXPECT_EQ(server.start(wanted), wanted);
}

TEST(LaneServer, AHelloWithARegisteredTokenHandsTheLaneOver)
{
    LaneServer server;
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
// look is done. The connections that came before it have been accepted by then.
void lookAgain(LaneServer& server, uint16_t port)
{
    constexpr uint64_t kLookToken = kToken + 7;
    Adopted looked;
    server.registerToken(kLookToken, looked.function());
    LaneClient lane(port, kLookToken, 0);
    EXPECT_TRUE(waitUntil([&] { return looked.count() == 1; }, kWaitMs));
    server.cancelToken(kLookToken);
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
    LaneServer server;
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
    EXPECT_EQ(occurrences(console.errors(), kSilent), silent.size());
}

// Newcomers to a full room push out the connections that have waited longest without a byte,
// with one line for the run of pushes, and a lane among them is adopted at once. The clock
// stands still: the oldest go to make room, not for want of time.
TEST(LaneServer, AFullWaitingRoomPushesTheLongestSilentOutWithOneLine)
{
    constexpr size_t kRoom = 4;
    ManualClock clock;
    LaneServer server(clock, kRoom);
    const uint16_t port = server.start(0);
    ASSERT_NE(port, 0);
    Adopted adopted;
    server.registerToken(kToken, adopted.function());
    LogCapture console;
    std::vector<std::unique_ptr<LaneClient>> silent;
    for (size_t i = 0; i < kRoom; ++i) {
        silent.push_back(std::make_unique<LaneClient>(port, QByteArray()));
        ASSERT_TRUE(silent.back()->peer.waitConnected());
    }
    LaneClient another(port, QByteArray());
    EXPECT_TRUE(silent[0]->peer.waitForServerClose());
    LaneClient lane(port, kToken, 1);
    ASSERT_TRUE(waitUntil([&] { return adopted.count() == 1; }, kWaitMs));
    EXPECT_TRUE(silent[1]->peer.waitForServerClose());
    silent.clear();
    const std::string said = console.errors();
    EXPECT_EQ(occurrences(said, "[LaneServer] 4 connections await their hello: the longest "
                                "silent ones make room for new ones\n"),
              1u)
        << said;
}

// Destroying the server must end its thread whether it waits in accept or for hellos.
TEST(LaneServer, TheServerEndsPromptlyWhateverItWaitsFor)
{
    for (const bool helloPending : {false, true}) {
        SCOPED_TRACE(helloPending ? "waiting for a hello" : "waiting to accept");
        auto server = std::make_unique<LaneServer>();
        const uint16_t port = server->start(0);
        ASSERT_NE(port, 0);
        std::unique_ptr<LaneClient> silent;
        if (helloPending) {
            silent = std::make_unique<LaneClient>(port, QByteArray("\x01", 1));
            ASSERT_TRUE(silent->peer.waitConnected());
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
