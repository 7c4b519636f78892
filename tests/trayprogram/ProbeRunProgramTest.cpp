#include "TrayRun.h"

#include "support/NotificationAreaHost.h"
#include "support/PictureCheck.h"

#include <sim/DesktopComposition.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The scripted probe run of the real tray, with the real server as its child, on an X display
// with a notification area and with the desktop's composition off, so that each window is solid
// and what reaches the screen is what it drew: the run ends by itself, and its pictures, dumps
// and audit are the check of the windows it opens. A second run, beside a server that says
// nothing, shows only what the test gives it, and draws its pictures as it drew them before.

namespace Vonari::ProbeRunProgramTest {
namespace {

constexpr int kRunBoundMs = 90000;
// The port the Advanced window shows; nothing listens on it.
constexpr int kShownPort = 5917;

// The tray program copied into a folder of its own, so that the server it starts is the stand-in
// beside it, which connects and never reports: no host's name, address or state reaches the
// windows.
class SilentServerFolder
{
public:
    SilentServerFolder()
    {
        QFile::copy(QStringLiteral(VONARI_TRAY_PROGRAM), program());
        QFile::setPermissions(program(), QFile::permissions(QStringLiteral(VONARI_TRAY_PROGRAM)));
        QFile::link(QStringLiteral(VONARI_FAKE_SERVER), m_folder.filePath(QStringLiteral("VonariServer")));
    }

    QString program() const { return m_folder.filePath(QStringLiteral("Vonari")); }

private:
    QTemporaryDir m_folder;
};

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

TEST(ProbeRunProgram, ShootsTheSamePicturesOfWhatTheTestGivesIt)
{
    TrayRun::World world;
    world.setVariable(QString::fromLatin1(sim::kCompositionVariable), QStringLiteral("0"));
    world.setSetting(QStringLiteral("server/port"), kShownPort);
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    const SilentServerFolder folder;
    const QString shots = world.folder("logs") + QStringLiteral("/shots/probe");
    TrayRun::Tray tray(world, {QStringLiteral("--probe=3"), "--probe-shots=" + shots},
                       folder.program());
    ASSERT_EQ(tray.finish(kRunBoundMs), 0) << tray.errors().toStdString();
    const QString problems =
        PictureCheck::compareFolder(shots, QStringLiteral("probe-shots"), {QStringLiteral("*.png")});
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// The macOS-like design asks for a material that this desktop cannot draw: its Advanced window,
// on a desktop that composes but with no material behind it, stands on an opaque sheet whose
// labels read, and draws what it drew before.
TEST(ProbeRunProgram, TheMacAdvancedWindowStandsOnAnOpaqueSheet)
{
    TrayRun::World world;
    world.setSetting(QStringLiteral("server/port"), kShownPort);
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    const SilentServerFolder folder;
    const QString shots = world.folder("logs") + QStringLiteral("/shots/probe");
    TrayRun::Tray tray(world, {QStringLiteral("--skin=mac"), QStringLiteral("--probe=3"),
                               "--probe-shots=" + shots, QStringLiteral("--audit"),
                               "--audit-dir=" + world.folder("logs") + QStringLiteral("/dumps")},
                       folder.program());
    ASSERT_EQ(tray.finish(kRunBoundMs), 0) << tray.errors().toStdString();
    const QStringList log = TrayRun::logLines(world, tray.pid());
    // Every label reads but "Port", which the design draws at half opacity.
    const QStringList faint =
        log.filter(QRegularExpression(QStringLiteral(R"(\(Advanced\.qml\) .*:1, needs )")));
    ASSERT_EQ(faint.size(), 1) << faint.join(u'\n').toStdString();
    EXPECT_TRUE(faint[0].contains(QStringLiteral(R"("Port" #ff787878 on #efefef)")))
        << faint[0].toStdString();
    const QString problems = PictureCheck::compareFolder(shots, QStringLiteral("probe-shots-mac"),
                                                         {QStringLiteral("03-advanced-*.png")});
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

} // namespace
} // namespace Vonari::ProbeRunProgramTest
