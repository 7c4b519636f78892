#include "StagedTray.h"

#include "diagnostics/TrayStage.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The picture run over a wired controller, driven through hooks of the test's own: a small Quick
// window stands in for the menu.

namespace Vonari {
namespace {

// Eight own windows wait out 4 s each.
constexpr int kStageRunPatienceMs = 90000;

TEST(StageShootTest, ShootsEveryScenarioThenQuitsOnce)
{
    StagedTray staged;
    QTemporaryDir folder;
    const QString shots = folder.filePath(QStringLiteral("made/by/the/run"));
    QQuickWindow menu;
    menu.resize(120, 80);
    QStringList calls;
    int quits = 0;
    int watched = 0;
    UiProbe::Hooks hooks;
    hooks.showMenu = [&] {
        calls << QStringLiteral("show %1").arg(staged.tray().clients());
        menu.show();
    };
    hooks.closeMenu = [&] {
        calls << QStringLiteral("close");
        menu.hide();
    };
    hooks.menuWindow = [&] { return &menu; };
    hooks.menuVisible = [&] { return menu.isVisible(); };
    hooks.watchChanges = [&](const std::function<void(bool)>& recheck) {
        ++watched;
        EXPECT_TRUE(bool(recheck));
    };
    hooks.quit = [&] { ++quits; };

    TrayStage::Plan plan;
    plan.on = true;
    plan.shootDir = shots;
    TrayStage::shoot(plan, staged.host(), staged.tray(), hooks);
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
    for (const TrayStage::Scenario& scenario : TrayStage::scenarios()) {
        const QString name = QStringLiteral("stage-") + TrayStage::slug(scenario.title);
        EXPECT_TRUE(pictures.contains(name + QStringLiteral("-screen.png"))) << qPrintable(name);
        // An own window's scenario leaves the menu hidden: no picture of what it drew.
        EXPECT_EQ(pictures.contains(name + QStringLiteral("-window.png")), !scenario.ownWindow)
            << qPrintable(name);
    }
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
    TrayStage::shoot(plan, staged.host(), staged.tray(), hooks);
    plan.on = false;
    plan.shootDir = QStringLiteral("/nonexistent/never");
    TrayStage::shoot(plan, staged.host(), staged.tray(), hooks);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(staged.tray().state(), Tray::WaitingPermission);
}

} // namespace
} // namespace Vonari
