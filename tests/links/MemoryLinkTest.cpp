/*
 * Checks a link held in memory from both ends: the link's own calls play the session's side, and
 * peer() plays the client that feeds bytes, closes, sets figures and collects what was written.
 * Tests that cross threads run the session's call on a second thread while the test thread acts as
 * the client, and join it before reading its result. The others stay on one thread and check what
 * the link still answers after it has ended, lost its handlers or changed thread.
 */
#include "support/MemoryLink.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;

// Each figure is nonzero, so a stats() call that leaves even one field untouched makes isZero
// fail.
constexpr LinkStats kFigures{1, 2, 3, 4, 5, 6, 7};

bool isZero(const LinkStats& s)
{
    return s.queuedBytes == 0 && s.capacityBytes == 0 && s.rttMicros == 0 && s.sendRate == 0
           && s.blockedMicros == 0 && s.congestionWindow == 0 && s.outstandingBytes == 0;
}

TEST(MemoryLinkTest, WaitForReadyReadWakesWhenTheClientFeeds)
{
    MemoryLink link;
    std::atomic<bool> ready = false;
    std::thread session([&] { ready = link.waitForReadyRead(kPatienceMs); });
    // The feed may come before or after the wait begins; the wait has to return true either way.
    link.peer().feed("hello");
    session.join();
    EXPECT_TRUE(ready);
    EXPECT_EQ(link.readAll(), "hello");
}

TEST(MemoryLinkTest, WaitForReadyReadWakesEmptyWhenThePeerCloses)
{
    MemoryLink link;
    // Starts true, so the false expected below can only come from the wait.
    std::atomic<bool> ready = true;
    std::thread session([&] { ready = link.waitForReadyRead(kPatienceMs); });
    link.peer().closeFromPeer();
    session.join();
    EXPECT_FALSE(ready);
}

TEST(MemoryLinkTest, ClientSeesWhatTheSessionThreadPushes)
{
    MemoryLink link;
    const QByteArray bytes(250000, 'v');
    std::thread session([&] {
        EXPECT_EQ(link.write(bytes.constData(), bytes.size()), bytes.size());
    });
    // Nobody calls flush, so the write itself has to push its last, partly filled block or this
    // wait runs out.
    ASSERT_TRUE(link.peer().waitForWritten(static_cast<size_t>(bytes.size()), kPatienceMs));
    session.join();
    EXPECT_EQ(link.peer().takeWritten(), bytes);
    // 250000 bytes go out as 102400 + 102400 + 45200.
    EXPECT_EQ(link.peer().pushCount(), 3);
    EXPECT_TRUE(link.peer().takeWritten().isEmpty());
}

TEST(MemoryLinkTest, WaitUntilQueuedBelowWakesWhenTheFiguresDrop)
{
    MemoryLink link;
    // Set before the thread starts: 5000 is above the limit of 1000, so the wait can succeed only
    // once the figure drops to 10.
    link.peer().setStats(LinkStats{.queuedBytes = 5000});
    std::atomic<bool> below = false;
    std::thread session([&] { below = link.waitUntilQueuedBelow(1000, kPatienceMs); });
    link.peer().setStats(LinkStats{.queuedBytes = 10});
    session.join();
    EXPECT_TRUE(below);
}

TEST(MemoryLinkTest, PeerCloseKeepsWhatArrivedButTakesNoMore)
{
    MemoryLink link;
    link.peer().setStats(kFigures);
    link.peer().feed("ab");
    link.peer().closeFromPeer();
    link.peer().feed("cd");

    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.readAll(), "ab");
    EXPECT_EQ(link.write("x", 1), 0);
    link.buffer().put(uint32_t{1});
    EXPECT_EQ(link.buffer().stagedBytes(), 0);
    // Filled with nonzero figures first, so the zeros must have been written by stats().
    LinkStats stats = kFigures;
    link.stats(stats);
    EXPECT_TRUE(isZero(stats));
}

TEST(MemoryLinkTest, CloseAndDetachLeaveAnInertLink)
{
    for (auto end : {&MemoryLink::close, &MemoryLink::detach}) {
        MemoryLink link;
        link.peer().setStats(kFigures);
        link.peer().feed("unread");
        // Figures, unread input and two staged bytes are all in place before the link ends, so the
        // checks below show each of them discarded.
        link.buffer().put(uint16_t{1});
        (link.*end)();

        EXPECT_EQ(link.state(), ILink::Unconnected);
        EXPECT_TRUE(link.peerAddress().isEmpty());
        EXPECT_EQ(link.bytesAvailable(), 0);
        EXPECT_TRUE(link.readAll().isEmpty());
        char byte = 0;
        EXPECT_EQ(link.read(&byte, 1), 0);
        EXPECT_EQ(link.peek(&byte, 1), 0);
        EXPECT_EQ(link.write("x", 1), 0);
        EXPECT_EQ(link.buffer().totalBytes(), 0);
        EXPECT_FALSE(link.buffer().isOpen());
        EXPECT_FALSE(link.waitForReadyRead(kPatienceMs));
        EXPECT_FALSE(link.waitForBytesWritten(kPatienceMs));
        // The limit is far above any queue here, so the false comes from the link having ended,
        // not from its queue.
        EXPECT_FALSE(link.waitUntilQueuedBelow(1 << 30, kPatienceMs));
        LinkStats stats = kFigures;
        link.stats(stats);
        EXPECT_TRUE(isZero(stats));
        link.peer().feed("late");
        EXPECT_EQ(link.bytesAvailable(), 0);
        EXPECT_EQ(link.peer().pushCount(), 0);
    }
}

TEST(MemoryLinkTest, ClearedHandlersAreNoLongerCalled)
{
    MemoryLink link;
    int readyReads = 0;
    int disconnects = 0;
    link.setReadyReadHandler([&] { ++readyReads; });
    link.setDisconnectedHandler([&] { ++disconnects; });
    link.peer().feed("a");
    EXPECT_EQ(readyReads, 1);

    link.clearHandlers();
    link.peer().feed("b");
    link.peer().closeFromPeer();
    EXPECT_EQ(readyReads, 1);
    EXPECT_EQ(disconnects, 0);
}

TEST(MemoryLinkTest, MovesToTheSessionThreadAndIgnoresANullOne)
{
    QThread sessionThread;
    QObject owner;
    auto* link = new MemoryLink(false, &owner);
    EXPECT_FALSE(link->isNetwork());
    link->moveToThread(nullptr);
    EXPECT_EQ(link->parent(), &owner);

    // A QObject with a parent cannot change thread, so the link has to leave its owner as part of
    // the move. It then has no parent to delete it, hence the delete below.
    link->moveToThread(&sessionThread);
    EXPECT_EQ(link->thread(), &sessionThread);
    EXPECT_EQ(link->parent(), nullptr);
    delete link;
}

} // namespace
} // namespace Vonari
