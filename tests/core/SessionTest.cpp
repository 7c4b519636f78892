/*
 * Exercises a session from its task queue to the end of its thread. The ProtocolTasks and
 * ProtocolSubscription tests build an RfbProtocol with no session around it, so the test itself
 * runs the queue or watches what reaches the pump's capture. The SessionLife tests start a
 * SessionHarness, greet it where they need a finished handshake, then post a task or end the
 * session and wait for the outcome. Results written by tasks on the session thread come back
 * through atomics.
 */
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vonari {
namespace {

TEST(ProtocolTasks, RunInPostingOrderAndTasksPostedMeanwhileWaitATurn)
{
    FramePump pump{Clock::steady()};
    RfbProtocol protocol(std::make_unique<MemoryLink>(), nullptr, &pump, {}, Clock::steady());
    std::vector<std::string> ran;
    protocol.postTask([&] { ran.push_back("first"); });
    protocol.postTask({}); // ignored
    protocol.postTask([&] {
        ran.push_back("second");
        protocol.postTask([&] { ran.push_back("posted by second"); });
    });
    // One call runs only what was queued when it began, so a task that keeps posting another
    // cannot hold its caller here for good.
    protocol.runTasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    protocol.runTasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by second"}));
}

TEST(ProtocolTasks, PostedFromManyThreadsAllRunOnce)
{
    FramePump pump{Clock::steady()};
    RfbProtocol protocol(std::make_unique<MemoryLink>(), nullptr, &pump, {}, Clock::steady());
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                protocol.postTask([&] { ++ran; });
        });
    for (auto& poster : posters)
        poster.join();
    // The posters are joined first, so all 4 x 1000 tasks are queued and this single call has to
    // run every one of them.
    protocol.runTasks();
    EXPECT_EQ(ran.load(), 4000);
}

// Seen where the interval takes effect: the pump grabs only for subscribers, and hands the
// capture the fastest interval among them as its pacing hint.
TEST(ProtocolSubscription, ConstructionSubscribesAndIntervalChangesArePositiveOnly)
{
    FramePump pump{Clock::steady()};
    auto capture = std::make_unique<ScriptedCapture>();
    // The pump takes ownership below; this plain pointer stays for scripting and questioning the
    // capture.
    ScriptedCapture* scripted = capture.get();
    scripted->setIdle(ScriptedCapture::damagedRow(0));
    pump.setCapture(std::move(capture));
    const auto hintAfterGrabs = [&] {
        const int grabs = scripted->grabs();
        // Waits for two grabs beyond the count, 9 if 7 were counted, because one already under way
        // may still carry the old hint. If they never come, the -1 matches no expected interval.
        return waitUntil([&] { return scripted->grabs() >= grabs + 2; })
            ? scripted->intervalHint()
            : int64_t{-1};
    };
    RfbProtocol protocol(std::make_unique<MemoryLink>(), nullptr, &pump, SessionSettings{},
                         Clock::steady());
    EXPECT_EQ(hintAfterGrabs(), int64_t(IProtocol::kDefaultFrameIntervalUs));
    struct Change
    {
        int64_t asked;
        int64_t taken;
    };
    // The rows build on each other, so their order matters: 0 leaves the default, 8333 is taken,
    // and -5 must leave 8333 in place rather than bring the default back.
    constexpr Change kChanges[] = {
        {0, int64_t(IProtocol::kDefaultFrameIntervalUs)},
        {8333, 8333},
        {-5, 8333},
    };
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.asked);
        protocol.setFrameInterval(change.asked);
        EXPECT_EQ(hintAfterGrabs(), change.taken);
    }
}

TEST(SessionLife, TasksRunOnTheSessionThread)
{
    SessionHarness harness;
    harness.start();
    harness.greet();
    std::atomic<QThread*> ranOn{nullptr};
    harness.protocol->postTask([&] { ranOn = QThread::currentThread(); });
    ASSERT_TRUE(waitUntil([&] { return ranOn.load() != nullptr; }));
    // The session is itself the QThread its tasks run on, so the two pointers can be compared.
    EXPECT_EQ(ranOn.load(), harness.session.get());
}

TEST(SessionLife, ClientThatConnectsAndLeavesAtOnce)
{
    SessionHarness harness;
    LogCapture console;
    harness.start();
    EXPECT_EQ(harness.receive(12), "RFB 003.008\n");
    // The client goes after the server's version line without answering it, so the session has to
    // end in mid-handshake.
    harness.peer.closeFromPeer();
    const bool finished = harness.waitFinished();
    const std::string out = console.output();
    ASSERT_TRUE(finished);
    EXPECT_NE(out.find("client connected: memory\n"), std::string::npos);
    // Equal first and last positions rule out a second line, but they are also equal when there is
    // none, hence the next check.
    EXPECT_EQ(out.find("client disconnected\n"), out.rfind("client disconnected\n"));
    EXPECT_NE(out.find("client disconnected\n"), std::string::npos);
    EXPECT_TRUE(harness.link.isNull());
}

TEST(SessionLife, StopRequestEndsAWaitingSession)
{
    SessionHarness harness;
    harness.start();
    harness.greet();
    harness.session->requestStop();
    ASSERT_TRUE(harness.waitFinished());
    EXPECT_TRUE(harness.protocol->disconnectHandled());
    EXPECT_TRUE(harness.link.isNull());
}

// A session asleep on a client clock that never moves: only the news itself can wake it.
TEST(SessionLife, ASleepingSessionWakesAtOnceForATaskAndForAStop)
{
    ManualClock stillClock;
    SessionHarness harness(stillClock);
    harness.start();
    harness.greet();
    std::atomic<bool> ran{false};
    harness.protocol->postTask([&] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }));
    harness.session->requestStop();
    EXPECT_TRUE(harness.waitFinished());
}

TEST(SessionLife, DestroyingARunningSessionWaitsForItsThread)
{
    SessionHarness harness;
    harness.start();
    harness.greet();
    // No stop is requested first: the destructor has to end the session by itself. The protocol is
    // read afterwards, so it must outlive the session.
    harness.session.reset();
    EXPECT_TRUE(harness.protocol->disconnectHandled());
}

// Counts the ends of the session threads that touched it; slow to go, as a thread's scratch
// storage freeing itself may be.
struct ThreadEndMark
{
    std::atomic<int>* ends = nullptr;
    ~ThreadEndMark()
    {
        // The yields delay the count, which gives a destructor that returns too early time to be
        // caught.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        if (ends)
            ++*ends;
    }
};

// A session thread's thread-local storage goes after its run, after the finish a plain wait
// sees: destroying the session must wait for that too, or the thread outlives its session.
TEST(SessionLife, DestroyingASessionWaitsForItsThreadToEnd)
{
    constexpr int kCycles = 40;
    std::atomic<int> ends{0};
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SessionHarness harness;
        harness.start();
        harness.greet();
        std::atomic<bool> marked{false};
        harness.protocol->postTask([&] {
            // Built on the session thread when the task first gets here and destroyed as that
            // thread ends. Each cycle has a new thread, so each adds one mark and one count.
            thread_local ThreadEndMark mark;
            mark.ends = &ends;
            marked = true;
        });
        // Without this wait the session could end before the task ran, leaving no mark to count.
        ASSERT_TRUE(waitUntil([&] { return marked.load(); }));
        harness.session.reset();
        // Read straight after the reset, with no waiting: a thread still winding down leaves the
        // count one short, for example 2 instead of 3 in cycle 2.
        ASSERT_EQ(ends.load(), cycle + 1) << "after cycle " << cycle;
    }
}

TEST(SessionLife, ExceptionEndsThatSessionOnlyAndReleasesItsLink)
{
    SessionHarness failing;
    SessionHarness healthy;
    failing.start();
    healthy.start();
    failing.greet();
    healthy.greet();

    LogCapture console;
    // An exception that escaped the thread's function would end the whole process, so it has to be
    // caught within the session's own run.
    failing.protocol->postTask([] { throw std::runtime_error("broken task"); });
    const bool finished = failing.waitFinished();
    const std::string errors = console.errors();
    ASSERT_TRUE(finished);
    EXPECT_NE(errors.find("session ended in an exception: broken task\n"), std::string::npos);
    EXPECT_TRUE(failing.link.isNull());

    std::atomic<bool> ran{false};
    // A fresh task shows that the other session still serves its queue, which isRunning alone
    // would not prove.
    healthy.protocol->postTask([&] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(healthy.session->isRunning());
}

TEST(SessionLife, UnknownExceptionIsReportedToo)
{
    SessionHarness harness;
    harness.start();
    harness.greet();
    LogCapture console;
    // An int does not derive from std::exception and has no what(), so only a catch-all handler
    // can report it.
    harness.protocol->postTask([] { throw 42; });
    const bool finished = harness.waitFinished();
    const std::string errors = console.errors();
    ASSERT_TRUE(finished);
    EXPECT_NE(errors.find("session ended in an unknown exception\n"), std::string::npos);
}

} // namespace
} // namespace Vonari
