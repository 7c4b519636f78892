#include "links/SocketPoller.h"

#include "support/ThreadCount.h"
#include "support/WaitUntil.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace Vonari {
namespace {

constexpr int kPollerPatienceMs = 10000;

// A connection over 127.0.0.1: the accepted end is the watched socket, the client's end the
// peer that writes or leaves.
class PolledConnection
{
public:
    PolledConnection()
    {
        server.listen(QHostAddress::LocalHost, 0);
        peer.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (peer.waitForConnected(kPollerPatienceMs) && server.waitForNewConnection(kPollerPatienceMs))
            accepted = server.nextPendingConnection();
    }

    SOCKET socket() const
    {
        return accepted ? static_cast<SOCKET>(accepted->socketDescriptor()) : INVALID_SOCKET;
    }

    void send(const char* text)
    {
        peer.write(text);
        peer.waitForBytesWritten(kPollerPatienceMs);
    }

    QTcpServer server;
    QTcpSocket peer;
    QTcpSocket* accepted = nullptr; // a child of the server
};

// The events a watched socket was told of, in all.
struct EventTally
{
    std::atomic<int> readable{0};
    std::atomic<int> writable{0};

    SocketPoller::Ready counter()
    {
        return [this](unsigned events) {
            readable += (events & SocketPoller::Readable) != 0;
            writable += (events & SocketPoller::Writable) != 0;
        };
    }
};

TEST(SocketPollerTest, AnEventIsToldOnceUntilArmedAgainWhileOtherSocketsAreServed)
{
    SocketPoller poller;
    PolledConnection first;
    PolledConnection second;
    ASSERT_NE(first.socket(), INVALID_SOCKET);
    ASSERT_NE(second.socket(), INVALID_SOCKET);
    EventTally firstTold;
    EventTally secondTold;
    const SocketPoller::Id firstId = poller.add(first.socket(), firstTold.counter());
    const SocketPoller::Id secondId = poller.add(second.socket(), secondTold.counter());

    poller.arm(firstId, SocketPoller::Readable);
    first.send("x");
    ASSERT_TRUE(waitUntil([&] { return firstTold.readable == 1; }, kPollerPatienceMs));

    // The byte stays unread. The second socket's news shows that the thread has polled since,
    // without telling of the first one again.
    poller.arm(secondId, SocketPoller::Readable | SocketPoller::Writable);
    ASSERT_TRUE(waitUntil([&] { return secondTold.writable == 1; }, kPollerPatienceMs));
    second.send("y");
    ASSERT_TRUE(waitUntil([&] { return secondTold.readable == 1; }, kPollerPatienceMs));
    EXPECT_EQ(firstTold.readable, 1);
    EXPECT_EQ(firstTold.writable, 0) << "never armed for room";

    poller.arm(firstId, SocketPoller::Readable);
    EXPECT_TRUE(waitUntil([&] { return firstTold.readable == 2; }, kPollerPatienceMs))
        << "the unread byte is told of again once armed";
    poller.remove(firstId);
    poller.remove(secondId);
}

TEST(SocketPollerTest, APeerThatLeavesIsToldAsAnArrival)
{
    SocketPoller poller;
    PolledConnection connection;
    ASSERT_NE(connection.socket(), INVALID_SOCKET);
    EventTally told;
    const SocketPoller::Id id = poller.add(connection.socket(), told.counter());
    poller.arm(id, SocketPoller::Readable);
    connection.peer.abort();
    EXPECT_TRUE(waitUntil([&] { return told.readable == 1; }, kPollerPatienceMs));
    poller.remove(id);
}

TEST(SocketPollerTest, TheThreadRunsWhileASocketIsWatchedAndRemoveWaitsOutThePoll)
{
    SocketPoller poller;
    PolledConnection connection;
    ASSERT_NE(connection.socket(), INVALID_SOCKET);
    const int threadsBefore = threadCount();
    EventTally told;
    const SocketPoller::Id id = poller.add(connection.socket(), told.counter());
    EXPECT_EQ(threadCount(), threadsBefore) << "nothing armed, nothing to poll";

    // The thread now sleeps in a poll that holds the socket; remove ends it first.
    poller.arm(id, SocketPoller::Readable);
    EXPECT_EQ(threadCount(), threadsBefore + 1);
    poller.remove(id);
    EXPECT_TRUE(threadsReturnTo(threadsBefore)) << "joined with the last socket";
    connection.send("x");
    EXPECT_EQ(told.readable, 0);

    // A socket watched again starts it again.
    const SocketPoller::Id again = poller.add(connection.socket(), told.counter());
    poller.arm(again, SocketPoller::Readable);
    EXPECT_TRUE(waitUntil([&] { return told.readable == 1; }, kPollerPatienceMs));
    poller.remove(again);
}

} // namespace
} // namespace Vonari
