#include "TrayRun.h"

#include "support/NotificationAreaHost.h"

#include <sim/DesktopComposition.h>

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

// The scripted probe run of the real tray, with the real server as its child, on an X display
// with a notification area and with the desktop's composition off, so that each window is solid
// and what reaches the screen is what it drew: the run ends by itself, and its pictures, dumps
// and audit are the check of the windows it opens.

namespace Vonari::ProbeRunProgramTest {
namespace {

constexpr int kRunBoundMs = 90000;

TEST(ProbeRunProgram, OpensShootsAndAuditsTheWindowsThenEndsByItself)
{
    TrayRun::World world;
    world.setVariable(QString::fromLatin1(sim::kCompositionVariable), QStringLiteral("0"));
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    const QString shots = world.folder("logs") + QStringLiteral("/shots/probe");
    const QString dumps = world.folder("logs") + QStringLiteral("/dumps");
    TrayRun::Tray tray(world, {QStringLiteral("--probe=3"), "--probe-shots=" + shots,
                               QStringLiteral("--audit"), "--audit-dir=" + dumps,
                               QStringLiteral("--engine"), QStringLiteral("-T")});
    ASSERT_EQ(tray.finish(kRunBoundMs), 0) << tray.errors().toStdString();
    const QStringList log = TrayRun::logLines(world, tray.pid());
    const QString text = log.join(u'\n');

    EXPECT_EQ(log.filter(QStringLiteral("scripted run complete")).size(), 1) << text.toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("scripted run complete, loopDetected=0")).size(), 1);

    // Each shot step shoots, dumps and audits its window, and shoots the screen.
    const QStringList pictures = QDir(shots).entryList(QDir::Files);
    const QStringList dumped = QDir(dumps).entryList(QDir::Files);
    for (const char* step : {"01-menu-open", "02-menu-reopen", "03-advanced"}) {
        const QString name = QString::fromLatin1(step);
        EXPECT_TRUE(pictures.contains(name + QStringLiteral("-screen.png"))) << step;
        EXPECT_TRUE(pictures.contains(name + QStringLiteral("-window.png"))) << step;
        EXPECT_TRUE(dumped.contains(name + QStringLiteral(".winui.json"))) << step;
    }
    EXPECT_EQ(log.filter(QStringLiteral("could not write ")), QStringList());

    // Every window drew something on top of its background.
    static const QRegularExpression flatWindow(QStringLiteral(R"(\] I probe +window .* FLAT )"));
    EXPECT_EQ(log.filter(flatWindow), QStringList()) << text.toStdString();
}

} // namespace
} // namespace Vonari::ProbeRunProgramTest
