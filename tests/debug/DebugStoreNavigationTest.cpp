/*
 * Drives the debug store through its public methods and checks which event is current, which
 * entries remain and how often it signals a change. Events are recorded under numbered names, so
 * an index and the name shown there can be checked against each other even after old events are
 * dropped. A store starts out following the newest event; stepping back leaves that mode, and
 * reaching the newest again restores it. Change counters are created after the setup calls, so
 * they see only the signals of the action under test.
 */
#include "DebugLines.h"

#include "debugstore/DebugStore.h"

#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

// Following the newest event, browsing back and forth, and the cap of 500 events and of 500 trace
// entries of 1 MiB together.

namespace Vonari {
namespace {

using namespace DebugLines;

// The literals "e1" and "e500" in the cap test follow from this number, so change them together
// with it.
constexpr int kKeptEvents = 500;

// Events named "e0", "e1", ... in the order they arrive, each of one screen.
void recordNamed(DebugStore& store, int from, int to)
{
    // The end is exclusive, so calls for 0 to 3 and then 3 to 5 continue one sequence, e0 to e4.
    for (int i = from; i < to; ++i)
        store.recordFromLine(oneScreenEvent(uint(i + 1), QStringLiteral("e%1").arg(i)));
}

TEST(DebugStoreNavigation, AnEmptyStoreShowsPlaceholdersAndIgnoresEveryStep)
{
    DebugStore store;
    const ChangeCount changes(store);
    store.stepBack();
    store.stepFwd();
    store.goLatest();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(store.eventIndex(), -1);
    EXPECT_EQ(store.eventCount(), 0);
    EXPECT_TRUE(store.latestMode());
    EXPECT_EQ(store.timestamp(), "--:--:--");
    EXPECT_EQ(store.sourceFn(), "--");
    EXPECT_EQ(store.screenCount(), 0);
    EXPECT_TRUE(store.allScreenLines().isEmpty());
    EXPECT_TRUE(store.curVScreenLines().isEmpty());
    EXPECT_TRUE(store.captureLines().isEmpty());
    EXPECT_TRUE(store.displayTraceLines().isEmpty());
    EXPECT_TRUE(store.screenIDs().isEmpty());
}

// One step and where it leaves the store; a step that cannot go emits nothing.
struct NavigationStep
{
    const char* name;
    void (DebugStore::*step)();
    int index;
    bool latest;
    bool signalled;
};

TEST(DebugStoreNavigation, BrowsingLeavesAndStepFwdOntoTheNewestFollowsAgain)
{
    DebugStore store;
    recordNamed(store, 0, 3);
    ASSERT_EQ(store.eventIndex(), 2);
    // The rows share one store and run in order, each starting where the previous one ended: 2, 1,
    // 0, 0, 1, 2, 1, 2, 2. Reordering them changes the expected values. Going to the latest
    // signals even when already there, while a forward step at the newest stays silent.
    const NavigationStep steps[] = {
        {"ForwardAtTheNewest", &DebugStore::stepFwd, 2, true, false},
        {"Back", &DebugStore::stepBack, 1, false, true},
        {"BackToTheOldest", &DebugStore::stepBack, 0, false, true},
        {"BackAtTheOldest", &DebugStore::stepBack, 0, false, false},
        {"Forward", &DebugStore::stepFwd, 1, false, true},
        {"ForwardOntoTheNewest", &DebugStore::stepFwd, 2, true, true},
        {"BackAgain", &DebugStore::stepBack, 1, false, true},
        {"Latest", &DebugStore::goLatest, 2, true, true},
        {"LatestAgain", &DebugStore::goLatest, 2, true, true},
    };
    for (const NavigationStep& s : steps) {
        SCOPED_TRACE(s.name);
        const ChangeCount changes(store);
        (store.*s.step)();
        EXPECT_EQ(store.eventIndex(), s.index);
        EXPECT_EQ(store.latestMode(), s.latest);
        // Nothing has been dropped from three events, so the number in the name still equals the
        // index.
        EXPECT_EQ(store.sourceFn(), QStringLiteral("e%1").arg(s.index));
        EXPECT_EQ(changes.count(), s.signalled ? 1 : 0);
    }
}

TEST(DebugStoreNavigation, ABrowsingUserStaysOnTheEventAsNewOnesArrive)
{
    DebugStore store;
    recordNamed(store, 0, 3);
    store.stepBack();
    const ChangeCount changes(store);
    recordNamed(store, 3, 5);
    // The count of events grows with each arrival, so both signal although the event on view stays
    // e1.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(store.eventIndex(), 1);
    EXPECT_EQ(store.sourceFn(), "e1");
    EXPECT_EQ(store.eventCount(), 5);
    EXPECT_FALSE(store.latestMode());
}

// Where the current event is after the 501st arrives, by where the user was.
struct CapCase
{
    const char* name;
    int backSteps; // from the newest; -1: following
    int indexAfter;
    const char* eventAfter;
};

TEST(DebugStoreNavigation, TheFiveHundredAndFirstEventDropsTheOldest)
{
    // With e0 to e499 stored, 499 steps back reach index 0 and 494 reach index 5. The new event
    // pushes out e0 and moves the rest down by one, so a user on e5 stays on it at index 4. A user
    // on e0 loses that event and stays at index 0, which now holds e1.
    const CapCase cases[] = {
        {"Following", -1, kKeptEvents - 1, "e500"},
        {"BrowsingAtIndexZero", kKeptEvents - 1, 0, "e1"},
        {"BrowsingAtIndexFive", kKeptEvents - 1 - 5, 4, "e5"},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        DebugStore store;
        recordNamed(store, 0, kKeptEvents);
        for (int i = 0; i < c.backSteps; ++i)
            store.stepBack();
        const ChangeCount changes(store);
        recordNamed(store, kKeptEvents, kKeptEvents + 1);
        // Adding the new event and dropping the oldest count as one change.
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(store.eventCount(), kKeptEvents);
        EXPECT_EQ(store.events().front().sourceFn, "e1");
        EXPECT_EQ(store.events().back().sourceFn, "e500");
        EXPECT_EQ(store.eventIndex(), c.indexAfter);
        EXPECT_EQ(store.sourceFn(), QString::fromLatin1(c.eventAfter));
    }
}

TEST(DebugStoreNavigation, TheTraceKeepsItsNewest500Entries)
{
    DebugStore store;
    // The entries are numbered 0 to 501, so keeping 500 of them leaves #2 as the oldest.
    for (int i = 0; i < 502; ++i)
        store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:0|%1|tray|desired|").arg(i));
    ASSERT_EQ(store.trace().size(), 500);
    EXPECT_EQ(store.trace().first(), "3:00:00.000  #2  tray/desired  ");
    EXPECT_EQ(store.trace().last(), "3:00:00.000  #501  tray/desired  ");
}

// Long entries are dropped oldest first once their text passes a mebibyte, however few they are.
TEST(DebugStoreNavigation, TheTraceKeepsItsNewestMebibyteOfText)
{
    DebugStore store;
    const QString details(8000, u'd');
    for (int i = 0; i < 200; ++i)
        store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:0|%1|tray|desired|").arg(i) + details);
    qsizetype bytes = 0;
    for (const QString& entry : store.trace())
        bytes += entry.size() * qsizetype(sizeof(QChar));
    EXPECT_LE(bytes, 1024 * 1024);
    // All that fit, newest last and in order.
    ASSERT_EQ(store.trace().size(), 1024 * 1024 / (store.trace().last().size() * 2));
    for (qsizetype i = 0; i < store.trace().size(); ++i) {
        // An entry with a three-digit number has 33 characters before its 8000 of details, so
        // 16066 bytes. 1048576 / 16066 gives 65 whole entries, and the oldest one kept is 200 - 65
        // = 135.
        const qsizetype request = 200 - store.trace().size() + i;
        EXPECT_TRUE(store.trace()[i].startsWith(QStringLiteral("3:00:00.000  #%1  ").arg(request)))
            << store.trace()[i].left(40).toStdString();
    }
}

TEST(DebugStoreNavigation, RequestCaptureEmitsTheIdItIsGiven)
{
    DebugStore store;
    QSignalSpy asked(&store, &DebugStore::captureRequested);
    const ChangeCount changes(store);
    // The largest value fits only an unsigned 32-bit number, so a signed type on the way would
    // show here. No event is needed, and asking for a capture is no change of the store.
    for (const uint id : {0u, 7u, 4294967295u})
        store.requestCapture(id);
    ASSERT_EQ(asked.count(), 3);
    EXPECT_EQ(asked[0][0].toUInt(), 0u);
    EXPECT_EQ(asked[1][0].toUInt(), 7u);
    EXPECT_EQ(asked[2][0].toUInt(), 4294967295u);
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
} // namespace Vonari
