#include "WatchedWindows.h"

#include "diagnostics/UiProbe.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

// The probe's wait on real windows under the X server: what settles a plain window and a Quick
// window, the give-up, and the waits that end inside their own start or inside another's check.

namespace Vonari::UiProbeSettleTest {
namespace {

constexpr int kLongWaitMs = 20000;

// The probe lines written since the mark, and the mark moved past them.
QStringList probeLinesSince(qsizetype& mark)
{
    const QStringList lines = logLines("probe");
    const QStringList fresh = lines.mid(mark);
    mark = lines.size();
    return fresh;
}

// Lets the deletions the finished waits asked for happen.
void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(UiProbeSettle, APlainWindowSettlesOnceVisibleAndExposed)
{
    runInFreshProcess([] {
        openUiLog(false);
        qsizetype mark = 0;
        QWindow plain;
        plain.setGeometry(20, 20, 120, 80);
        int done = 0;
        UiProbe::settle({}, [&plain]() -> QWindow* { return &plain; }, false, kLongWaitMs,
                        [&done] { ++done; });
        EXPECT_EQ(done, 0);
        EXPECT_EQ(probeLinesSince(mark),
                  QStringList{"I waiting ready=1 window=1 visible=0 exposed=0 shown=0"});
        plain.show();
        ASSERT_TRUE(serveUntil([&] { return done > 0; }));
        EXPECT_EQ(probeLinesSince(mark).last(),
                  QStringLiteral("I waiting ready=1 window=1 visible=1 exposed=1 shown=0"));
        // Nothing after the end: no second call, no more lines.
        plain.hide();
        plain.show();
        ASSERT_TRUE(serveUntil([&] { return plain.isExposed(); }));
        EXPECT_EQ(done, 1);
        EXPECT_EQ(probeLinesSince(mark), QStringList());
    });
}

TEST(UiProbeSettle, AQuickWindowSettlesByItsFrameOrByItsPlacement)
{
    runInFreshProcess([] {
        openUiLog(false);
        qsizetype mark = 0;
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> window = makeWindow(engine);
        ASSERT_TRUE(window);
        const auto quick = [&window]() -> QWindow* { return window.get(); };

        // By frame: the condition holds late, and the window draws after it was shown.
        bool ready = false;
        int framed = 0;
        UiProbe::settle([&ready] { return ready; }, quick, false, kLongWaitMs,
                        [&framed] { ++framed; });
        window->show();
        ASSERT_TRUE(serveUntil([&] { return window->isExposed(); }));
        EXPECT_EQ(framed, 0);
        ready = true;
        ASSERT_TRUE(serveUntil([&] { return framed > 0; }));
        const QStringList byFrame = probeLinesSince(mark);
        EXPECT_EQ(byFrame.first(), QStringLiteral("I waiting ready=0 window=1 visible=0 exposed=0 shown=0"));
        EXPECT_EQ(byFrame.last(), QStringLiteral("I waiting ready=1 window=1 visible=1 exposed=1 shown=1"));

        // By placement: the hook says where the window sits; half its height is not placed yet.
        int asked = 0;
        int height = window->height() / 2;
        UiProbe::setGeometryHook([&](QWindow* w) {
            ++asked;
            return QRect(w->x(), w->y(), w->width(), height);
        });
        int placed = 0;
        UiProbe::settle({}, quick, true, kLongWaitMs, [&placed] { ++placed; });
        ASSERT_TRUE(serveUntil([&] { return asked >= 5; }));
        EXPECT_EQ(placed, 0);
        height = window->height();
        UiProbe::recheckAll(true);
        EXPECT_EQ(placed, 1);
        // Placement does not wait for a frame.
        EXPECT_EQ(probeLinesSince(mark),
                  QStringList{"I waiting ready=1 window=1 visible=1 exposed=1 shown=0"});

        // An empty rectangle from the hook means the window's own geometry.
        UiProbe::setGeometryHook([](QWindow*) { return QRect(); });
        UiProbe::settle({}, quick, true, kLongWaitMs, [&placed] { ++placed; });
        EXPECT_EQ(placed, 2);
        UiProbe::setGeometryHook({});
    });
}

TEST(UiProbeSettle, AQuickWindowThatNeverSwapsGivesUpAndSaysSoOnce)
{
    runInFreshProcess([] {
        openUiLog(false);
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> window = makeWindow(engine);
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(serveUntil([&] { return window->isExposed(); }));
        // Its frames are still drawn, but no one hears of them.
        window->blockSignals(true);
        qsizetype mark = logLines("probe").size();
        bool done = false;
        UiProbe::settle({}, [&window]() -> QWindow* { return window.get(); }, false, 300,
                        [&done] { done = true; });
        ASSERT_TRUE(serveUntil([&] { return done; }));
        window->blockSignals(false);
        EXPECT_EQ(probeLinesSince(mark),
                  (QStringList{"I waiting ready=1 window=1 visible=1 exposed=1 shown=0",
                               "W gave up waiting after 300ms"}));
    });
}

TEST(UiProbeSettle, WaitsEndInsideTheirOwnStartAndLeaveNothingBehind)
{
    runInFreshProcess([] {
        openUiLog(false);
        qsizetype mark = 0;
        // Settled at once: the call comes before settle returns.
        bool done = false;
        UiProbe::settle({}, {}, false, kLongWaitMs, [&done] { done = true; });
        EXPECT_TRUE(done);

        // With nothing to call, a settled wait still goes, silently.
        const auto token = std::make_shared<int>(0);
        UiProbe::settle([token] { return true; }, {}, false, kLongWaitMs, {});
        flushDeletions();
        EXPECT_EQ(token.use_count(), 1);
        EXPECT_EQ(probeLinesSince(mark),
                  (QStringList{"I waiting ready=1 window=0 visible=0 exposed=0 shown=0",
                               "I waiting ready=1 window=0 visible=0 exposed=0 shown=0"}));
        // A given-up wait without a call goes as well.
        const auto pending = std::make_shared<int>(0);
        UiProbe::settle([pending] { return false; }, {}, false, 50, {});
        ASSERT_TRUE(serveUntil([&] { return pending.use_count() == 1; }));
        EXPECT_EQ(probeLinesSince(mark),
                  (QStringList{"I waiting ready=0 window=0 visible=0 exposed=0 shown=0",
                               "W gave up waiting after 50ms"}));
    });
}

TEST(UiProbeSettle, ARecheckSkipsWaitsAnEarlierCheckOfThePassFinished)
{
    runInFreshProcess([] {
        openUiLog(false);
        bool ready = false;
        int calls = 0;
        const auto first = std::make_shared<int>(0);
        const auto second = std::make_shared<int>(0);
        // Whichever wait the pass checks first ends the other from a pass of its own and has
        // both deleted before the outer pass goes on.
        const auto onDone = [&] {
            if (++calls == 1) {
                UiProbe::recheckAll(true);
                flushDeletions();
            }
        };
        UiProbe::settle([first, &ready] { return ready; }, {}, false, kLongWaitMs, onDone);
        UiProbe::settle([second, &ready] { return ready; }, {}, false, kLongWaitMs, onDone);
        ready = true;
        UiProbe::recheckAll(false);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(first.use_count(), 1);
        EXPECT_EQ(second.use_count(), 1);
        UiProbe::recheckAll(true); // nothing is left to check
        EXPECT_EQ(calls, 2);
    });
}

} // namespace
} // namespace Vonari::UiProbeSettleTest
