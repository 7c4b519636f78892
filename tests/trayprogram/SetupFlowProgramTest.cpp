#include "SetupView.h"
#include "TrayRun.h"

#include "support/NotificationAreaHost.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The setup flow of the real tray outside a preview, its server a scripted stand-in: a lost
// capture permission brings the setup back, the flow walks itself to the end, the window shows
// the completion mark, completes after its hold and leaves, and the icon answers again.

namespace Vonari::SetupFlowProgramTest {

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool isSetupAmber(const QColor& c)
{
    return c.red() > 150 && c.green() > 80 && c.green() < 170 && c.blue() < 70;
}

// The tray from a folder of its own, where "VonariServer" is the stand-in: an ordinary start
// reports the permission lost, a start in setup mode asks for it and answers the setup
// commands as the server does.
class SetupFlowFolder
{
public:
    explicit SetupFlowFolder(int port)
    {
        QFile::copy(QStringLiteral(VONARI_TRAY_PROGRAM), program());
        QFile::setPermissions(program(), QFile::permissions(QStringLiteral(VONARI_TRAY_PROGRAM)));
        QFile script(m_folder.filePath(QStringLiteral("VonariServer")));
        script.open(QIODevice::WriteOnly);
        const QString started = QStringLiteral("STARTED\t127.0.0.1\t%1\tdesk\t1\tKV-4").arg(port);
        script.write(
            QStringLiteral("#!/bin/sh\n"
                           "case \" $* \" in\n"
                           "*\" --setup-mode \"*) exec '%1' \"$@\" --args-to '%2' --heard '%3' "
                           "--say CAP_NEEDED --answer SETUP_CAP=CAP_GRANTED --answer '%4' ;;\n"
                           "*) exec '%1' \"$@\" --say CAP_WAITING ;;\n"
                           "esac\n")
                .arg(QStringLiteral(VONARI_FAKE_SERVER), setupArguments(), heard(),
                     QStringLiteral("SETUP_DIRECT=") + started)
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString program() const { return m_folder.filePath(QStringLiteral("Vonari")); }
    QString setupArguments() const { return m_folder.filePath(QStringLiteral("setup-args")); }
    QString heard() const { return m_folder.filePath(QStringLiteral("heard")); }

private:
    QTemporaryDir m_folder;
};

TEST(SetupFlowProgram, ALostPermissionWalksTheSetupToItsEndAndTheIconAnswersAgain)
{
    const TrayRun::World world;
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    const SetupFlowFolder folder(world.port);
    TrayRun::Tray tray(world, {}, folder.program());

    ASSERT_TRUE(
        tray.waitForLine(QStringLiteral("[tray] permission lost at runtime, re-entering setup")))
        << tray.output().join(u'\n').toStdString() << tray.errors().toStdString();
    ASSERT_TRUE(serveUntil(
        [&] { return fileLines(folder.setupArguments()).contains(QStringLiteral("--setup-mode")); },
        TrayRun::kPatienceMs));
    // Auto-advance walks the capture card and the start without a click.
    ASSERT_TRUE(serveUntil(
        [&] {
            return fileLines(folder.heard()).mid(0, 3)
                   == QStringList{QStringLiteral("SETUP_CAP"), QStringLiteral("SETUP_NETWORK"),
                                  QStringLiteral("SETUP_DIRECT")};
        },
        TrayRun::kPatienceMs))
        << fileLines(folder.heard()).join(u' ').toStdString();

    // The panel stands at the right edge of the work area, and the completion mark shows below
    // the one card before the flow completes.
    const QRect panel(SetupView::kScreenWidth - 380, 0, 380, SetupView::kWorkAreaHeight);
    const QRect markArea(panel.x() + 90, 270, 262, 160);
    ASSERT_TRUE(serveUntil(
        [&] { return SetupView::countPixels(SetupView::grab(markArea), isSetupAmber) > 20; },
        TrayRun::kPatienceMs));
    EXPECT_FALSE(world.setting(QStringLiteral("setup/complete")).toBool());
    ASSERT_TRUE(serveUntil([&] { return world.setting(QStringLiteral("setup/complete")).toBool(); },
                           TrayRun::kPatienceMs));
    // The panel leaves.
    ASSERT_TRUE(serveUntil(
        [&] { return SetupView::countPixels(SetupView::grab(panel), isSetupAmber) == 0; },
        TrayRun::kPatienceMs));

    // The icon answers a click again.
    const QPoint icon(SetupView::kScreenWidth / 2, 800 - NotificationAreaHost::kStripHeight / 2);
    ASSERT_TRUE(SetupView::click(icon));
    EXPECT_TRUE(serveUntil(
        [&] {
            for (const QString& line : TrayRun::logLines(world, tray.pid())) {
                if (line.contains(QStringLiteral("(icon-click)")))
                    return true;
            }
            return false;
        },
        TrayRun::kPatienceMs))
        << TrayRun::logLines(world, tray.pid()).join(u'\n').toStdString();
}

} // namespace Vonari::SetupFlowProgramTest
