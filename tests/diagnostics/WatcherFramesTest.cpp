/*
 * Runs the window watcher on real QML windows and compares the lines it logs about scene graph
 * events, frame counts and geometry changes. Each test first makes a WatchBench, which opens the
 * log and installs a clock that the tests leave standing, then hands a window to watchWindow and
 * shows, moves or hides it. The watcher's own timers, found by their interval, tell the tests when
 * a geometry or frame line is due. Whether such lines are expected at all depends on the bench's
 * verbose flag.
 */
#include "WatchedWindows.h"

#include "app/NativeHelper.h"
#include "diagnostics/Watcher.h"
#include "support/FreshProcess.h"
#include "support/ManualClock.h"
#include "support/WaitUntil.h"

#include <QObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace Vonari {
namespace {

constexpr int kWaitMs = 10000;
// Both intervals must equal those of the watcher's timers: watcherTimer searches by interval and
// returns null when none matches.
constexpr int kGeometryDelayMs = 120;
constexpr int kFramesIntervalMs = 1000;

// Matches anywhere in the line, level letter included. Callers stop at "(+" where the elapsed time
// that follows does not matter.
QStringList linesContaining(const QString& text)
{
    return uiLines().filter(text);
}

// The geometry line the watcher writes for the window as it is now, ending in the native
// frame's description: the window is frameless, so nothing is short.
QString geometryLine(const QString& name, const QQuickWindow& window)
{
    const QScreen* screen = window.screen();
    // The native widths are in device pixels: 240 logical pixels are 360 at a ratio of 1.5. With
    // no frame, the outer, client and scene widths are all this one number.
    const long width = std::lround(window.width() * window.devicePixelRatio());
    // The stream is a temporary that ends with the statement, so all its text is in `line` before
    // the return.
    QString line;
    QTextStream(&line) << "T " << name << " geometry " << window.width() << 'x'
                       << window.height() << '+' << window.x() << '+' << window.y()
                       << " dpr=" << window.devicePixelRatio() << " frame=0,0,0,0 dpi="
                       << screen->logicalDotsPerInch() << " screen=" << screen->name()
                       << " outer " << width << ", client " << width << ", scene " << width
                       << ", short by 0";
    return line;
}

// Moves and resizes the shown window several times in a row and waits until the watcher's
// delay has run out after the last of them has arrived. The window is not shown again.
void moveInABurst(QQuickWindow& window, QTimer& delay, int& delaysRun)
{
    // Differs from every earlier step, so reaching it shows that the whole burst was applied.
    const QRect last(90, 70, 240, 160);
    for (const QRect& geometry : {QRect(50, 60, 200, 100), QRect(60, 60, 220, 100),
                                  QRect(70, 65, 220, 140), last})
        window.setGeometry(geometry);
    // Connected before events are served again, so no timeout after the burst is missed. The count
    // goes out by reference because ASSERT_TRUE needs a function returning void; the caller's
    // variable must live as long as the timer can fire.
    QObject::connect(&delay, &QTimer::timeout, &window, [&delaysRun] { ++delaysRun; });
    // The window reports its new geometry at once; the changes arrive from the X server later.
    ASSERT_TRUE(serveUntil(
        [&] { return delaysRun >= 1 && !delay.isActive() && window.geometry() == last; },
        kWaitMs));
}

TEST(WindowWatcher, SceneGraphStartAndReleaseAreNotedAndItsErrorsReported)
{
    runInFreshProcess([] {
        WatchBench bench(false);
        const std::unique_ptr<QQuickWindow> window = bench.window();
        ASSERT_TRUE(window);
        // Watched before the first show, or the start of the scene graph would pass unnoted.
        watchWindow(window.get(), QStringLiteral("scene"));
        window->show();
        ASSERT_TRUE(serveUntil(
            [] { return !linesContaining("I scene sceneGraphInitialized (+").isEmpty(); }, kWaitMs))
            << uiLines().join('\n').toStdString();
        // makeWindow turned off the persistent scene graph, so hiding is enough to release it.
        window->hide();
        ASSERT_TRUE(serveUntil(
            [] { return !linesContaining("I scene sceneGraphInvalidated (+").isEmpty(); }, kWaitMs))
            << uiLines().join('\n').toStdString();

        emit window->sceneGraphError(QQuickWindow::ContextNotAvailable,
                                     QStringLiteral("no context for you"));
        // The value 7 matches no named error, which brings out the fallback word "unknown".
        emit window->sceneGraphError(QQuickWindow::SceneGraphError(7), QStringLiteral("odd"));
        EXPECT_EQ(linesContaining("sceneGraphError"),
                  (QStringList{"E scene sceneGraphError ContextNotAvailable: no context for you",
                               "E scene sceneGraphError unknown: odd"}));
    });
}

TEST(WindowWatcher, FramesPerSecondLineCountsTheFramesSwappedInEachSecond)
{
    runInFreshProcess([] {
        WatchBench bench(true);
        const std::unique_ptr<QQuickWindow> window = bench.window();
        ASSERT_TRUE(window);
        watchWindow(window.get(), QStringLiteral("fps"));
        QTimer* const tick = watcherTimer(window.get(), kFramesIntervalMs);
        ASSERT_NE(tick, nullptr);
        ASSERT_TRUE(tick->isActive());

        // Counted as the watcher counts them, and taken at each tick just after the watcher.
        std::atomic<int> swapped{0};
        // With a threaded render loop frameSwapped comes from the render thread. The direct
        // connection counts it there at once, hence the atomic counter.
        QObject::connect(
            window.get(), &QQuickWindow::frameSwapped, window.get(), [&swapped] { ++swapped; },
            Qt::DirectConnection);
        struct Second
        {
            int frames;
            QStringList lines;
        };
        std::vector<Second> seconds;
        qsizetype seen = uiLines().size();
        // Slots run in the order they were connected, so the watcher has already logged its line
        // when this one runs. exchange takes the count and starts the next second at zero, and
        // `seen` keeps each line in one second only.
        QObject::connect(tick, &QTimer::timeout, window.get(), [&] {
            const QStringList lines = uiLines();
            seconds.push_back({swapped.exchange(0), lines.mid(seen).filter("frames/s=")});
            seen = lines.size();
        });

        // The window draws a few frames when shown and none after, until it is hidden.
        window->show();
        // Waits for a second with frames followed by one without, so both outcomes are covered.
        // The size check must come first, as the index reaches two back.
        const auto quietAfterFrames = [&] {
            return seconds.size() >= 2 && seconds[seconds.size() - 2].frames > 0 &&
                   seconds.back().frames == 0;
        };
        ASSERT_TRUE(serveUntil(quietAfterFrames, 4 * kFramesIntervalMs + kWaitMs));
        // A second with 3 frames must have exactly the line "T fps frames/s=3"; a second with none
        // must have no line.
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            const QStringList expected =
                seconds[i].frames > 0
                    ? QStringList{QStringLiteral("T fps frames/s=%1").arg(seconds[i].frames)}
                    : QStringList{};
            EXPECT_EQ(seconds[i].lines, expected) << "second " << i;
        }
        // Stops the drawing before `swapped` goes out of scope; it is destroyed before the window
        // whose signal still refers to it.
        window->hide();
    });
}

TEST(WindowWatcher, GeometryBurstGivesOneLineAfterTheDelay)
{
    runInFreshProcess([] {
        WatchBench bench(true);
        setFrameDescriber(&NativeHelper::describeFrame);
        const std::unique_ptr<QQuickWindow> window = bench.window();
        ASSERT_TRUE(window);
        window->show();
        // Shown and exposed before it is watched, so that the geometry changes of the first show
        // do not mix with the burst.
        ASSERT_TRUE(serveUntil([&] { return window->isExposed(); }, kWaitMs));
        watchWindow(window.get(), QStringLiteral("mover"));
        QTimer* const delay = watcherTimer(window.get(), kGeometryDelayMs);
        ASSERT_NE(delay, nullptr);

        int delaysRun = 0;
        moveInABurst(*window, *delay, delaysRun);
        // Expects one line per run of the delay, each with the final geometry. Should the changes
        // arrive so far apart that the delay runs twice, this still checks the text, and the count
        // below reports the split.
        EXPECT_EQ(linesContaining(" geometry ").join(u'\n').toStdString(),
                  QStringList(delaysRun, geometryLine(QStringLiteral("mover"), *window))
                      .join(u'\n')
                      .toStdString());
        EXPECT_EQ(delaysRun, 1) << "one line for the burst";
        window->hide();
    });
}

TEST(WindowWatcher, QuietLogKeepsNotesLoopReportsAndErrorsButNoGeometryOrFrames)
{
    runInFreshProcess([] {
        WatchBench bench(false);
        const std::unique_ptr<QQuickWindow> window = bench.window();
        ASSERT_TRUE(window);
        watchWindow(window.get(), QStringLiteral("quiet"));
        QTimer* const tick = watcherTimer(window.get(), kFramesIntervalMs);
        ASSERT_NE(tick, nullptr);
        EXPECT_FALSE(tick->isActive()) << "no frames to count without a verbose log";

        // Starting hidden, six flips show and hide the window three times and leave it hidden. No
        // events are served in between and the clock stands still, hence exposed=0 and 0ms in the
        // lines expected below.
        for (int change = 0; change < 6; ++change)
            window->setVisible(!window->isVisible());
        window->show();
        ASSERT_TRUE(serveUntil(
            [] { return !linesContaining("I quiet sceneGraphInitialized (+").isEmpty(); }, kWaitMs));
        QTimer* const delay = watcherTimer(window.get(), kGeometryDelayMs);
        ASSERT_NE(delay, nullptr);
        int delaysRun = 0;
        // The delay runs in a quiet log too, or this wait would fail. The missing geometry lines
        // are therefore not due to a timer that never fired.
        moveInABurst(*window, *delay, delaysRun);
        emit window->sceneGraphError(QQuickWindow::ContextNotAvailable, QStringLiteral("gone"));

        const QStringList lines = uiLines();
        EXPECT_TRUE(lines.contains("I quiet visible=1 exposed=0 geom=200x100+30+40 (+0ms)"))
            << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(
            "E LOOP quiet changed visibility 6 times in 0ms; recent history follows"));
        EXPECT_TRUE(lines.contains("E quiet sceneGraphError ContextNotAvailable: gone"));
        EXPECT_TRUE(linesContaining(" geometry ").isEmpty());
        EXPECT_TRUE(linesContaining("frames/s=").isEmpty());
        window->hide();
    });
}

} // namespace
} // namespace Vonari
