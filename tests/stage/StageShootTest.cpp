#include "StagedTray.h"

#include "diagnostics/TrayStage.h"
#include "support/LogLines.h"
#include "support/TrayTestLog.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QDir>
#include <QList>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

// The picture run over a wired controller, driven through hooks of the test's own: a small Quick
// window stands in for the menu. A run is never released and ends its process, so each one has
// a process of its own.

namespace Vonari {
namespace {

// Eight own windows wait out 4 s each.
constexpr int kStageRunPatienceMs = 90000;
// The menu scenarios before the first own window's.
constexpr int kStageLeadingMenuScenarios = 12;
const QString kStageGiveUp = QStringLiteral("gave up waiting after 4000ms");

TEST(StageShootTest, ShootsEveryScenarioThenQuitsOnce)
{
    runInFreshProcessOn("xcb", [] {
        startVerboseTrayLog();
        const LogLines log;
        StagedTray staged;
        QTemporaryDir folder;
        const QString shots = folder.filePath(QStringLiteral("made/by/the/run"));
        QQuickWindow menu;
        menu.resize(120, 80);
        QStringList calls;
        // The give-ups logged by the end of each scenario's shot.
        QList<qsizetype> giveUpsAfterShot;
        int quits = 0;
        int watched = 0;
        // As the tray's popup does, the hooks tell the controller of the menu a turn later.
        Tray& tray = staged.tray();
        const auto tellController = [&tray](bool shown) {
            QMetaObject::invokeMethod(&tray, [&tray, shown] { tray.setMenuShow(shown); },
                                      Qt::QueuedConnection);
        };
        int controllerOpens = 0;
        QObject::connect(&tray, &Tray::menuShowChanged, [&] { controllerOpens += tray.menuShow(); });
        UiProbe::Hooks hooks;
        hooks.showMenu = [&] {
            calls << QStringLiteral("show %1").arg(tray.clients());
            menu.show();
            tellController(true);
        };
        hooks.closeMenu = [&] {
            calls << QStringLiteral("close");
            giveUpsAfterShot << log.texts().filter(kStageGiveUp).size();
            menu.hide();
            tellController(false);
        };
        hooks.menuWindow = [&] { return &menu; };
        hooks.menuVisible = [&] { return menu.isVisible(); };
        hooks.watchChanges = [&](const std::function<void(bool)>&) { ++watched; };
        hooks.quit = [&] { ++quits; };

        TrayStage::Plan plan;
        plan.on = true;
        plan.shootDir = shots;
        TrayStage::shoot(plan, staged.stage(), hooks);
        EXPECT_EQ(watched, 1);
        ASSERT_TRUE(serveUntil([&] { return quits > 0; }, kStageRunPatienceMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(quits, 1);

        // The menu opens for the fourteen menu scenarios only, each staged before it opens, and
        // closes after every shot.
        EXPECT_EQ(calls.filter(QStringLiteral("show")).size(), 14);
        EXPECT_EQ(calls.filter(QStringLiteral("close")).size(), 22);
        EXPECT_EQ(calls.value(0), QStringLiteral("show 0"));
        EXPECT_EQ(calls.value(2), QStringLiteral("show 1"));
        const QStringList pictures = QDir(shots).entryList(QDir::Files);
        const QList<TrayStage::Scenario>& scenarios = TrayStage::scenarios();
        ASSERT_EQ(giveUpsAfterShot.size(), scenarios.size());
        for (qsizetype i = 0; i < scenarios.size(); ++i) {
            const TrayStage::Scenario& scenario = scenarios[i];
            const QString name = QStringLiteral("stage-") + TrayStage::slug(scenario.title);
            EXPECT_TRUE(pictures.contains(name + QStringLiteral("-screen.png")))
                << qPrintable(name);
            // An own window's scenario leaves the menu hidden: no picture of what it drew, and
            // its first wait, for a menu that never shows, runs out.
            EXPECT_EQ(pictures.contains(name + QStringLiteral("-window.png")), !scenario.ownWindow)
                << qPrintable(name);
            const qsizetype before = i == 0 ? 0 : giveUpsAfterShot[i - 1];
            EXPECT_EQ(giveUpsAfterShot[i] - before, scenario.ownWindow ? 1 : 0) << qPrintable(name);
        }
        EXPECT_EQ(log.texts().filter(kStageGiveUp).size(), 8);
        // Every scenario is staged once the controller knows the menu closed: a display request
        // left unanswered never reopens the menu by itself over a later scenario.
        EXPECT_EQ(controllerOpens, 14);
    });
}

// A host that reports its windows' changes ends a pending wait at once: here an own window's
// wait, for a menu window the host has just put on the screen. The run is left where it stands.
TEST(StageShootTest, ARecheckFromTheHostEndsAnOwnWindowsWaitAtOnce)
{
    runInFreshProcessOn("xcb", [] {
        StagedTray staged;
        QTemporaryDir folder;
        QQuickWindow menu;
        menu.resize(120, 80);
        // Already drawn, so that its placement is settled the moment the hooks name it.
        QQuickWindow shownMenu;
        shownMenu.resize(120, 80);
        shownMenu.show();
        ASSERT_TRUE(serveUntil(
            [&] { return shownMenu.isExposed() && shownMenu.isSceneGraphInitialized(); }));
        bool menuOnScreen = false;
        int closes = 0;
        std::function<void(bool)> recheck;
        int closesRightAfterRecheck = -1;
        UiProbe::Hooks hooks;
        hooks.showMenu = [&] { menu.show(); };
        hooks.closeMenu = [&] {
            ++closes;
            menuOnScreen = false;
            menu.hide();
            if (closes != kStageLeadingMenuScenarios)
                return;
            // The next scenario's wait is pending once this shot's step has returned.
            QTimer::singleShot(0, [&] {
                menuOnScreen = true;
                recheck(false);
                closesRightAfterRecheck = closes;
            });
        };
        hooks.menuWindow = [&]() -> QWindow* { return menuOnScreen ? &shownMenu : &menu; };
        hooks.menuVisible = [&] { return menu.isVisible(); };
        hooks.menuWaitsForPlacement = true;
        hooks.watchChanges = [&](const std::function<void(bool)>& callback) { recheck = callback; };

        TrayStage::Plan plan;
        plan.on = true;
        plan.shootDir = folder.path();
        TrayStage::shoot(plan, staged.stage(), hooks);
        ASSERT_TRUE(bool(recheck));
        ASSERT_TRUE(serveUntil([&] { return closesRightAfterRecheck >= 0; }, kStageRunPatienceMs));
        ASSERT_TRUE(TrayStage::scenarios()[kStageLeadingMenuScenarios].ownWindow);
        // The own window's scenario was shot within the recheck itself.
        EXPECT_EQ(closesRightAfterRecheck, kStageLeadingMenuScenarios + 1);
    });
}

TEST(StageShootTest, NothingWithoutAShootFolder)
{
    StagedTray staged;
    int calls = 0;
    UiProbe::Hooks hooks;
    hooks.showMenu = [&] { ++calls; };
    hooks.quit = [&] { ++calls; };
    hooks.watchChanges = [&](const std::function<void(bool)>&) { ++calls; };
    TrayStage::Plan plan;
    plan.on = true;
    TrayStage::shoot(plan, staged.stage(), hooks);
    plan.on = false;
    plan.shootDir = QStringLiteral("/nonexistent/never");
    TrayStage::shoot(plan, staged.stage(), hooks);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(staged.tray().state(), Tray::WaitingPermission);
}

} // namespace
} // namespace Vonari
