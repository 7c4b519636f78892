#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/MemoryLink.h"
#include "support/Occurrences.h"

#include "core/HandshakeRoom.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr int64_t kMsNs = 1'000'000;
const QByteArray kServerVersion("RFB 003.008\n");
const QByteArray kOneByte("\x01", 1);
const std::string kCrowdedLine = "[Server] 4 connections wait in their handshake: the longest "
                                 "silent ones make room for new ones\n";

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

// A small room on a clock the test moves; what it greets is kept here.
class HandshakeRoomTest : public testing::Test
{
protected:
    static constexpr size_t kSize = 4;

    MemoryPeer arrive()
    {
        auto link = std::make_unique<MemoryLink>();
        const MemoryPeer peer = link->peer();
        room.admit(std::move(link));
        return peer;
    }

    // The room hears of the bytes fed and the ends, queued onto this thread.
    void deliver() { QCoreApplication::processEvents(); }

    // The room's timer runs on the clock: its expiry is posted as the time passes.
    void passMs(int64_t milliseconds)
    {
        clock.advance(milliseconds * kMsNs);
        deliver();
    }

    ManualClock clock;
    std::vector<std::unique_ptr<ILink>> greeted;
    std::vector<bool> legacy;
    HandshakeRoom room{[this](std::unique_ptr<ILink> link, bool isLegacy) {
                           greeted.push_back(std::move(link));
                           legacy.push_back(isLegacy);
                       },
                       clock, kSize, false};
};

// Each version gets the bytes the session's own handshake sends it, and only ClientInit
// completes the greeting.
TEST_F(HandshakeRoomTest, EachVersionSeesTheSessionsBytesAndIsGreetedAfterClientInit)
{
    struct Case
    {
        QByteArray version;
        QByteArray choice; // empty: RFB 3.3 chooses nothing
        QByteArray answers;
        bool legacy;
    };
    const Case cases[] = {
        {"RFB 003.003\n", {}, bytes({0, 0, 0, 1}), true},
        {"RFB 003.007\n", kOneByte, bytes({1, 1}), false},
        {"RFB 003.008\n", kOneByte, bytes({1, 1, 0, 0, 0, 0}), false},
        {"VNC 000.000\n", kOneByte, bytes({1, 1, 0, 0, 0, 0}), false}, // taken as RFB 3.8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        greeted.clear();
        legacy.clear();
        MemoryPeer peer = arrive();
        EXPECT_EQ(peer.takeWritten(), kServerVersion);
        peer.feed(c.version + c.choice);
        deliver();
        EXPECT_EQ(peer.takeWritten(), c.answers);
        EXPECT_TRUE(greeted.empty()) << "greeted before ClientInit";
        peer.feed(kOneByte);
        deliver();
        ASSERT_EQ(greeted.size(), 1u);
        EXPECT_EQ(legacy.front(), c.legacy);
        EXPECT_EQ(room.waiting(), 0u);
        EXPECT_TRUE(peer.takeWritten().isEmpty()) << "ServerInit is the session's";
    }
}

// A client that sends a byte every 100 ms gets in; a silent one beside it waits the whole
// time-out and no longer. Each step starts the time-out afresh.
TEST_F(HandshakeRoomTest, SlowClientsGetInAndEachStepHasTheWholeTimeOut)
{
    MemoryPeer silent = arrive();
    MemoryPeer slow = arrive();
    const QByteArray script = kServerVersion + kOneByte + kOneByte;
    for (const char byte : script) {
        slow.feed(QByteArray(1, byte));
        deliver();
        passMs(100);
    }
    EXPECT_EQ(greeted.size(), 1u);
    passMs(HandshakeRoom::kTimeoutMs - 100 * script.size() - 1);
    EXPECT_TRUE(silent.isConnected());
    passMs(1);
    EXPECT_FALSE(silent.isConnected());

    // The version at the last moment: the security choice has a whole time-out of its own.
    MemoryPeer late = arrive();
    passMs(HandshakeRoom::kTimeoutMs - 1);
    late.feed(kServerVersion);
    deliver();
    passMs(HandshakeRoom::kTimeoutMs - 1);
    EXPECT_TRUE(late.isConnected());
    passMs(1);
    EXPECT_FALSE(late.isConnected());
    EXPECT_EQ(room.waiting(), 0u);
}

// A full room pushes out the connection that has gone longest without a byte, with one line
// for each run of such pushes; a client that has spoken outlasts silent newer ones.
TEST_F(HandshakeRoomTest, AFullRoomPushesOutTheLongestSilentWithOneLinePerBurst)
{
    LogCapture console;
    std::vector<MemoryPeer> peers;
    for (size_t i = 0; i < kSize; ++i) {
        peers.push_back(arrive());
        passMs(1);
    }
    peers[1].feed("RFB 00"); // the second has spoken, later than all arrived
    deliver();
    passMs(1);
    peers.push_back(arrive()); // pushes out the first
    peers.push_back(arrive()); // pushes out the third
    const bool firstGone = !peers[0].isConnected();
    const bool speakerStays = peers[1].isConnected();
    const bool thirdGone = !peers[2].isConnected();

    // One completes its handshake: a place is free, and the next newcomer needs no push.
    peers[3].feed(kServerVersion + kOneByte + kOneByte);
    deliver();
    peers.push_back(arrive());
    const bool admittedFreely = room.waiting() == kSize;
    peers.push_back(arrive()); // a new burst
    const std::string said = console.errors();

    EXPECT_TRUE(firstGone);
    EXPECT_TRUE(speakerStays);
    EXPECT_TRUE(thirdGone);
    EXPECT_EQ(greeted.size(), 1u);
    EXPECT_TRUE(admittedFreely);
    EXPECT_EQ(occurrences(said, kCrowdedLine), 2u) << said;
    EXPECT_EQ(room.waiting(), kSize);
}

// Connections that end in the room, by their own close or by a refused security type, leave
// it at once and are never greeted.
TEST_F(HandshakeRoomTest, EndedAndRefusedConnectionsLeaveTheRoom)
{
    MemoryPeer leaving = arrive();
    leaving.feed("RFB 003");
    leaving.closeFromPeer();
    MemoryPeer refused = arrive();
    refused.takeWritten();
    refused.feed(kServerVersion + bytes({2}));
    deliver();
    EXPECT_EQ(room.waiting(), 0u);
    EXPECT_FALSE(refused.isConnected());
    EXPECT_EQ(refused.takeWritten().left(6), bytes({1, 1, 0, 0, 0, 1}));
    EXPECT_TRUE(greeted.empty());
}

} // namespace
} // namespace Vonari
