#include "TrayRun.h"
#include "TrayScreen.h"

#include "skin/Skin.h"
#include "skin/SkinDefs.h"
#include "support/NotificationAreaGrab.h"
#include "support/NotificationAreaHost.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>

#include <gtest/gtest.h>

// The Advanced window in the real tray with the real server: opened from the menu's settings
// button, placed in the work area, and Apply restarting the server on a new port.

namespace Vonari::AdvancedProgramTest {
namespace {

using TrayRun::World;

const QStringList kWinuiOnTestPattern = {QStringLiteral("--skin=winui"), QStringLiteral("--engine"),
                                         QStringLiteral("-T")};

// The Advanced window's place once it has been active that many times: with the menu closed
// it is what stands on the black desktop. Empty when it never became active.
QRect advancedAfterActivations(const World& world, pid_t tray, const Skin& skin, int times)
{
    if (!TrayScreen::loggedTimes(world, tray, QStringLiteral(" advanced active=1 "), times))
        return {};
    return TrayScreen::pictureShowing(skin, [](const TrayScreen::PopupPicture& picture) {
               return picture.at().height() > picture.metric("footerHeight") * 4;
           })
        .at();
}

qsizetype hidings(const World& world, pid_t tray)
{
    return TrayRun::logLines(world, tray).filter(QStringLiteral(" advanced visible=0")).size();
}

qsizetype engineStarts(TrayRun::Tray& tray)
{
    return tray.output().filter(QStringLiteral("|origin=engine-start,")).size();
}

// Opens the menu at the icon and presses its settings button, the first of the footer's two;
// the Advanced window's place once it has opened that many times.
QRect openFromTheMenu(const World& world, TrayRun::Tray& tray, int showings)
{
    const Skin shell(*SkinDefs::find(QStringLiteral("winui")), Skin::Shell);
    const QPoint icon = TrayScreen::iconCentre();
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(TrayScreen::clickAt(icon));
    EXPECT_TRUE(TrayScreen::popupOpenedTimes(world, tray.pid(), showings));
    EXPECT_TRUE(TrayScreen::popupActiveTimes(world, tray.pid(), showings));
    const TrayScreen::PopupPicture menu =
        TrayScreen::pictureShowing(shell, [](const TrayScreen::PopupPicture& picture) {
            return !picture.inked(picture.footerButtons()).isEmpty();
        });
    const QRect buttons = menu.inked(menu.footerButtons());
    EXPECT_FALSE(buttons.isEmpty());
    EXPECT_TRUE(TrayScreen::clickAt(menu.onScreen(QPoint(buttons.left() + 6, buttons.center().y()))));
    return advancedAfterActivations(world, tray.pid(), shell, showings);
}

TEST(AdvancedProgram, TheMenusSettingsButtonOpensItInTheWorkAreaAndApplyRestartsOnTheNewPort)
{
    const World world;
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    TrayRun::Tray tray(world, kWinuiOnTestPattern);
    ASSERT_TRUE(serveUntil([&] { return engineStarts(tray) > 0; }, TrayRun::kPatienceMs))
        << tray.output().join(u'\n').toStdString() << tray.errors().toStdString();
    ASSERT_TRUE(serveUntil([] { return brightPixelsInNotificationArea() > 20; }, TrayRun::kPatienceMs));
    const pid_t firstServer = tray.server();

    const QRect at = openFromTheMenu(world, tray, 1);
    ASSERT_FALSE(at.isEmpty()) << TrayRun::logLines(world, tray.pid()).join(u'\n').toStdString();
    const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(workArea.contains(at)) << at.x() << ',' << at.y() << ' ' << at.width() << 'x' << at.height();
    EXPECT_EQ(at.height() % 4, 0) << at.height();
    const Skin app(*SkinDefs::find(QStringLiteral("winui")), Skin::App);
    EXPECT_EQ(at.width(), app.metric().value(QStringLiteral("sheetWidth")).toInt());
    // Drawn: its page is more than the window's fill.
    EXPECT_TRUE(serveUntil(
        [&] { return TrayScreen::grabScreen(at).pixel(at.width() / 2, at.height() / 2) != 0xff000000u; },
        TrayRun::kPatienceMs));

    // The port typed into its field, reached by the keyboard from a click on the heading: the
    // caption's close, the four switches, then the field.
    ASSERT_TRUE(TrayScreen::clickAt(at.topLeft() + QPoint(40, 70)));
    ASSERT_TRUE(TrayScreen::keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "ctrl+a"}));
    const int newPort = TrayRun::unusedPort();
    ASSERT_TRUE(TrayScreen::type(QString::number(newPort)));
    // Apply, the last button of the footer.
    ASSERT_TRUE(TrayScreen::clickAt(QPoint(at.right() - 24, at.bottom() - 20)));

    EXPECT_TRUE(serveUntil([&] { return hidings(world, tray.pid()) == 1; }, TrayRun::kPatienceMs));
    // The new server's command line, once it runs as the server.
    QStringList arguments;
    EXPECT_TRUE(serveUntil(
        [&] {
            const pid_t server = tray.server();
            arguments = server != firstServer ? TrayRun::commandLineOf(server) : QStringList();
            return arguments.contains(QStringLiteral("-p"));
        },
        TrayRun::kPatienceMs));
    EXPECT_EQ(arguments.value(arguments.indexOf(QStringLiteral("-p")) + 1), QString::number(newPort))
        << arguments.join(u' ').toStdString();
    EXPECT_TRUE(serveUntil([&] { return engineStarts(tray) == 2; }, TrayRun::kPatienceMs));
    EXPECT_EQ(world.setting(QStringLiteral("server/port")).toInt(), newPort);
}

} // namespace
} // namespace Vonari::AdvancedProgramTest
