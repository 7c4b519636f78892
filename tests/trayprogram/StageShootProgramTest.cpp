#include "TrayRun.h"

#include "support/NotificationAreaHost.h"
#include "support/PictureCheck.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

// The stage's picture run in the real tray, with no server, on an X display with a notification
// area: every scenario is staged, shot in table order and the
// program ends by itself.

namespace Vonari::StageShootProgramTest {
namespace {

// Fourteen menu scenarios and eight own windows that each wait out 4 s.
constexpr int kShootBoundMs = 110000;

// The scenarios' picture names, in the table's order.
const QStringList kStageSlugs = {
    "idle", "one-client", "client-with-warmth", "client-in-portrait", "two-clients",
    "no-display-driver", "arm-pc", "usb-driver-missing", "usb-access-denied",
    "usb-switch-refused", "usb-dropped-mid-stream", "usb-streaming", "port-taken-by-an-app",
    "port-taken-by-another-user", "two-copies-of-the-app", "app-open-in-another-account",
    "force-quit-failed", "force-quit-worked", "driver-staged-not-bound", "driver-install-failed",
    "no-beacon", "overlong-fault-text"};

TEST(StageShootProgram, ShootsAndAuditsEveryScenarioInOrderThenQuits)
{
    TrayRun::World world;
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    const QString shots = world.folder("logs") + QStringLiteral("/shots/stage/deeper");
    const QString dumps = world.folder("logs") + QStringLiteral("/dumps");
    TrayRun::Tray tray(world, {QStringLiteral("--stage"), "--stage-shoot=" + shots,
                               QStringLiteral("--audit"), "--audit-dir=" + dumps});
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[Tray] setClients")));
    EXPECT_EQ(tray.server(), 0);
    ASSERT_EQ(tray.finish(kShootBoundMs), 0) << tray.errors().toStdString();
    const QStringList log = TrayRun::logLines(world, tray.pid());
    const QString text = log.join(u'\n');

    // The pictures come scenario by scenario, in the table's order; a window shot beside the
    // menu adds its own name to the scenario's. A wait that gave up is counted in the scenario
    // shot next.
    const QStringList expected = kStageSlugs;
    static const QRegularExpression wrote(
        QStringLiteral(R"(wrote .*/stage-(.+)-(window|screen)\.png$)"));
    QStringList scenarioOrder;
    QStringList gaveUpIn;
    int giveUpsPending = 0;
    for (const QString& line : log) {
        if (line.contains(QStringLiteral("gave up waiting after 4000ms"))) {
            ++giveUpsPending;
            continue;
        }
        const QString shot = wrote.match(line).captured(1);
        QString owner;
        for (const QString& slug : expected) {
            if ((shot == slug || shot.startsWith(slug + u'-')) && slug.size() > owner.size())
                owner = slug;
        }
        if (owner.isEmpty())
            continue;
        for (; giveUpsPending > 0; --giveUpsPending)
            gaveUpIn << owner;
        if (scenarioOrder.isEmpty() || scenarioOrder.last() != owner)
            scenarioOrder << owner;
    }
    EXPECT_EQ(scenarioOrder, expected) << text.toStdString();
    const QStringList pictures = QDir(shots).entryList(QDir::Files);
    for (const QString& slug : expected)
        EXPECT_TRUE(pictures.contains(QStringLiteral("stage-%1-screen.png").arg(slug))) << qPrintable(slug);
    EXPECT_EQ(log.filter(QStringLiteral("could not write ")), QStringList());

    // Every menu scenario's menu showed and was shot. The own windows' first waits, for a menu
    // that stays closed, run out, each once: nothing reopens the menu over a notice.
    const QStringList menuScenarios = expected.mid(0, 12) + expected.mid(20);
    const QStringList ownWindowScenarios = expected.mid(12, 8);
    for (const QString& slug : menuScenarios)
        EXPECT_TRUE(pictures.contains(QStringLiteral("stage-%1-window.png").arg(slug))) << qPrintable(slug);
    for (const QString& slug : ownWindowScenarios)
        EXPECT_FALSE(pictures.contains(QStringLiteral("stage-%1-window.png").arg(slug))) << qPrintable(slug);
    EXPECT_EQ(giveUpsPending, 0) << text.toStdString();
    EXPECT_EQ(gaveUpIn, ownWindowScenarios) << text.toStdString();

    // Each window shot that shows is audited and dumped under the shot's name: the menu in the
    // menu scenarios, the own window in the others (where the hidden menu is left out).
    const QString screenEnd = QStringLiteral("-screen.png");
    const QString dumpEnd = QStringLiteral(".winui.json");
    QStringList shotNames;
    for (const QString& picture : pictures) {
        if (picture.endsWith(screenEnd))
            shotNames << picture.chopped(screenEnd.size());
    }
    QStringList dumpNames;
    for (const QString& dump : QDir(dumps).entryList(QDir::Files))
        dumpNames << (dump.endsWith(dumpEnd) ? dump.chopped(dumpEnd.size()) : dump);
    for (const QString& dump : dumpNames)
        EXPECT_TRUE(shotNames.contains(dump)) << qPrintable(dump);
    for (const QString& slug : menuScenarios)
        EXPECT_TRUE(dumpNames.contains(QStringLiteral("stage-") + slug)) << qPrintable(slug);
    for (const QString& slug : ownWindowScenarios) {
        const QString ownWindow = QStringLiteral("stage-") + slug + u'-';
        EXPECT_TRUE(std::any_of(dumpNames.begin(), dumpNames.end(),
                                [&](const QString& dump) { return dump.startsWith(ownWindow); }))
            << qPrintable(slug) << "\n" << dumpNames.join(u' ').toStdString();
    }
    // A shoot folder means no picker.
    EXPECT_EQ(log.filter(QStringLiteral("stage watching")), QStringList());

    // What every window drew, and what reached the screen, is what it drew before: the staged
    // server's facts are the scenarios' own, and the menu is shot once its fades have run out.
    const QString pictureProblems = PictureCheck::compareFolder(
        shots, QStringLiteral("stage-shoot"), {QStringLiteral("stage-*.png")});
    EXPECT_TRUE(pictureProblems.isEmpty()) << pictureProblems.toStdString();
}

bool stagePickerShown(const TrayRun::World& world, TrayRun::Tray& run)
{
    return serveUntil(
        [&] { return !TrayRun::logLines(world, run.pid()).filter(QStringLiteral("stage watching")).isEmpty(); },
        TrayRun::kPatienceMs);
}

TEST(StageShootProgram, PickerRunsWithoutAServerOrTheInstanceClaim)
{
    TrayRun::World world;
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    // An empty shoot folder is the picker too.
    TrayRun::Tray first(world, {QStringLiteral("--stage-shoot=")});
    TrayRun::Tray second(world, {QStringLiteral("--stage")});
    ASSERT_TRUE(stagePickerShown(world, first));
    ASSERT_TRUE(stagePickerShown(world, second));
    // Neither claimed the single instance, so neither gave way to the other.
    EXPECT_FALSE(TrayRun::processGone(first.pid()));
    EXPECT_FALSE(TrayRun::processGone(second.pid()));
    EXPECT_EQ(first.server(), 0);
    EXPECT_EQ(second.server(), 0);
}

} // namespace
} // namespace Vonari::StageShootProgramTest
