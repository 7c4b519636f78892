#include "WatchedWindows.h"

#include "diagnostics/UiProbe.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The scripted run over windows of the test's own in place of the tray's: its six steps, what
// it logs and shoots, and its end.

namespace Vonari::UiProbeRunTest {
namespace {

constexpr int kRunWaitMs = 30000;

// A stand-in tray: a menu window and, when asked for, an Advanced window, driven by the hooks.
struct StandInTray
{
    explicit StandInTray(bool withAdvanced)
    {
        menu = makeWindow(engine);
        if (withAdvanced) {
            advanced = makeWindow(engine);
            advanced->setObjectName(QStringLiteral("advanced"));
            advanced->setPosition(300, 200);
        }
    }

    UiProbe::Hooks hooks()
    {
        UiProbe::Hooks hooks;
        hooks.showMenu = [this] { menu->show(); };
        hooks.closeMenu = [this] { menu->hide(); };
        hooks.menuWindow = [this]() -> QWindow* { return menu.get(); };
        hooks.watchChanges = [this](std::function<void(bool)> callback) {
            changed = std::move(callback);
        };
        if (advanced) {
            hooks.showAdvanced = [this](bool show) { advanced->setVisible(show); };
        }
        hooks.quit = [this] { ++quits; };
        return hooks;
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> menu;
    std::unique_ptr<QQuickWindow> advanced;
    std::function<void(bool)> changed;
    int quits = 0;
};

// Runs the probe over the stand-in until the run asks to quit; false when it never does.
bool probeUntilQuit(StandInTray& tray, const UiProbe::Plan& plan, const UiProbe::Hooks& hooks)
{
    UiProbe::run(plan, hooks);
    return serveUntil([&] { return tray.quits > 0; }, kRunWaitMs);
}

QStringList actLines()
{
    return uiLines().filter(QRegularExpression(QStringLiteral("^I act ")));
}

QStringList shotFiles(const QTemporaryDir& folder)
{
    return QDir(folder.path()).entryList(QDir::Files, QDir::Name);
}

TEST(UiProbeRun, OpensClosesAndShootsEachWindowThenEnds)
{
    runInFreshProcess([] {
        openUiLog(false);
        StandInTray tray(true);
        const QTemporaryDir folder;
        UiProbe::run(UiProbe::Plan{0, folder.path()}, tray.hooks());
        EXPECT_EQ(logLines("probe"), QStringList());

        ASSERT_TRUE(probeUntilQuit(tray, UiProbe::Plan{1, folder.path()}, tray.hooks()));
        ASSERT_TRUE(tray.changed);
        tray.changed(true); // a host's change report finds no wait left

        EXPECT_EQ(tray.quits, 1);
        EXPECT_FALSE(tray.menu->isVisible());
        EXPECT_FALSE(tray.advanced->isVisible());
        EXPECT_EQ(actLines(), (QStringList{"I act menu open (probe script)",
                                           "I act menu close (probe script)",
                                           "I act menu reopen (probe script)",
                                           "I act advanced open (probe script)"}));
        const QStringList probe = logLines("probe");
        ASSERT_FALSE(probe.isEmpty());
        EXPECT_EQ(probe.first(), "I scripted run, up to 1s a window, shots in " + folder.path());
        EXPECT_EQ(probe.filter(QStringLiteral("scripted run complete")),
                  QStringList{"I scripted run complete, loopDetected=0"});
        EXPECT_EQ(probe.last(), QStringLiteral("I scripted run complete, loopDetected=0"));
        EXPECT_EQ(probe.filter(QStringLiteral("gave up")), QStringList());
        // Only the steps that show a window are shot, and only that window is.
        EXPECT_EQ(shotFiles(folder),
                  (QStringList{"01-menu-open-screen.png", "01-menu-open-window.png",
                               "02-menu-reopen-screen.png", "02-menu-reopen-window.png",
                               "03-advanced-screen.png", "03-advanced-window.png"}));
        const QImage advancedOnScreen(QDir(folder.path()).filePath("03-advanced-screen.png"));
        EXPECT_EQ(advancedOnScreen.size(), tray.advanced->size());
    });
}

TEST(UiProbeRun, AnAdvancedWindowThatNeverComesCostsTheLimitAndShootsTheScreen)
{
    runInFreshProcess([] {
        openUiLog(false);
        StandInTray tray(false);
        const QTemporaryDir folder;
        ASSERT_TRUE(probeUntilQuit(tray, UiProbe::Plan{1, folder.path()}, tray.hooks()));

        const QStringList probe = logLines("probe");
        EXPECT_EQ(probe.filter(QStringLiteral("gave up")),
                  QStringList{"W gave up waiting after 1000ms"});
        EXPECT_EQ(probe.filter(QStringLiteral("scripted run complete")).size(), 1);
        EXPECT_EQ(shotFiles(folder),
                  (QStringList{"01-menu-open-screen.png", "01-menu-open-window.png",
                               "02-menu-reopen-screen.png", "02-menu-reopen-window.png",
                               "03-advanced-screen.png"}));
        const QSize screen = QGuiApplication::primaryScreen()->size();
        EXPECT_EQ(QImage(QDir(folder.path()).filePath("03-advanced-screen.png")).size(), screen);
        const QString wholeScreen =
            QStringLiteral("I screen %1x%2 ").arg(screen.width()).arg(screen.height());
        EXPECT_EQ(probe.filter(wholeScreen).size(), 1) << probe.join(u'\n').toStdString();
    });
}

// The menu steps follow the hooks' placement flag; the Advanced step waits for a frame always.
TEST(UiProbeRun, TheMenuStepsWaitForPlacementWhenTheHooksSaySo)
{
    runInFreshProcess([] {
        openUiLog(false);
        StandInTray tray(true);
        // The menu never gets its full height on screen; the Advanced window is where it says.
        UiProbe::setGeometryHook([&tray](QWindow* window) {
            return window == tray.menu.get() ? QRect(window->x(), window->y(), window->width(), 1)
                                             : QRect();
        });
        UiProbe::Hooks hooks = tray.hooks();
        hooks.menuWaitsForPlacement = true;
        ASSERT_TRUE(probeUntilQuit(tray, UiProbe::Plan{1, {}}, hooks));
        UiProbe::setGeometryHook({});

        const QStringList probe = logLines("probe");
        EXPECT_EQ(probe.filter(QStringLiteral("gave up")),
                  (QStringList{"W gave up waiting after 1000ms", "W gave up waiting after 1000ms"}));
        // Placement never waits for a frame; the Advanced window's wait ends on one.
        EXPECT_EQ(probe.filter(QStringLiteral("exposed=1 shown=1")),
                  QStringList{"I waiting ready=1 window=1 visible=1 exposed=1 shown=1"});
        EXPECT_EQ(probe.filter(QStringLiteral("wrote")), QStringList());
    });
}

} // namespace
} // namespace Vonari::UiProbeRunTest
