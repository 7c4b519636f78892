#include "TrayRun.h"
#include "TrayScreen.h"

#include "skin/Skin.h"
#include "skin/SkinDefs.h"
#include "support/NotificationAreaGrab.h"
#include "support/NotificationAreaHost.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <cstdlib>

// The tray menu as the user meets it: the real tray with the real server, its icon in a
// notification area, clicked with the pointer, the popup read back from the screen.

namespace Vonari {
namespace TrayMenuProgramTest {

using TrayRun::World;

const QStringList kTestPattern = {QStringLiteral("--engine"), QStringLiteral("-T")};

using namespace TrayScreen;

class TrayMenuProgram : public testing::TestWithParam<const char*> {};

TEST_P(TrayMenuProgram, OpensAtTheIconSwitchesTheServerAndExits)
{
    const World world;
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    TrayRun::Tray tray(world, QStringList{QStringLiteral("--gfx=") + GetParam()} + kTestPattern);
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[host] connected to tray IPC")))
        << tray.output().join(u'\n').toStdString() << tray.errors().toStdString();
    ASSERT_TRUE(serveUntil([] { return brightPixelsInNotificationArea() > 20; }, TrayRun::kPatienceMs));
    const pid_t firstServer = tray.server();
    ASSERT_NE(firstServer, 0);
    // The tray draws the menu with the shell skin of the machine both processes read.
    const Skin skin(*SkinDefs::find(SkinDefs::defaultName()), Skin::Shell);

    const QPoint icon = iconCentre();
    ASSERT_FALSE(icon.isNull());
    ASSERT_TRUE(clickAt(icon));
    ASSERT_TRUE(popupOpenedTimes(world, tray.pid(), 1))
        << TrayRun::logLines(world, tray.pid()).join(u'\n').toStdString();
    {
        const PopupPicture ready = pictureShowing(skin, [](const PopupPicture& picture) {
            return !picture.pixelsOfRole(picture.title(), "accent").isEmpty();
        });
        // Ready: the dot in the idle colour, no ready colour, the switch on in the accent.
        const QRect powerSwitch = ready.pixelsOfRole(ready.title(), "accent");
        EXPECT_GT(powerSwitch.width(), ready.metric("statusDot"));
        const QRect status(0, 0, powerSwitch.left(), ready.title().height());
        const QRect dot = ready.dotsOfRole(status, "statusIdle");
        EXPECT_FALSE(dot.isEmpty());
        EXPECT_LT(dot.width(), ready.metric("statusDot"));
        EXPECT_TRUE(ready.dotsOfRole(status, "ready").isEmpty());
        // The footer's two buttons at the right.
        EXPECT_EQ(ready.at().width(), ready.metric("popupWidth"));
        EXPECT_GT(ready.inked(ready.footerButtons()).width(), 2 * ready.metric("statusDot"));

        EXPECT_TRUE(popupActiveTimes(world, tray.pid(), 1));
        // The switch off: the server stops, the switch is drawn off and the status goes. The
        // menu gets shorter, so the switch is found again from the popup's top right.
        ASSERT_TRUE(clickAt(ready.onScreen(powerSwitch.center())));
        EXPECT_TRUE(tray.waitForLine(QStringLiteral("stopped server")));
        EXPECT_TRUE(serveUntil([&] { return TrayRun::processGone(firstServer); }, TrayRun::kPatienceMs));
        const PopupPicture stopped = pictureShowing(skin, [&](const PopupPicture& picture) {
            return picture.pixelsOfRole(picture.title(), "accent").isEmpty();
        });
        EXPECT_TRUE(stopped.pixelsOfRole(stopped.title(), "accent").isEmpty());
        EXPECT_TRUE(stopped.dotsOfRole(status, "statusIdle").isEmpty());
        EXPECT_EQ(stopped.at().topRight().x(), ready.at().topRight().x());
        // And on: a new server.
        waitOutDoubleClick();
        ASSERT_TRUE(clickAt(stopped.onScreen(powerSwitch.center())));
        EXPECT_TRUE(serveUntil([&] { return tray.countLines(QStringLiteral("[tray] started server")) == 2; },
                               TrayRun::kPatienceMs));
        EXPECT_TRUE(serveUntil([&] { return tray.server() != 0 && tray.server() != firstServer; },
                               TrayRun::kPatienceMs));
    }

    // Closed from the icon, then a second copy hands over: the popup opens again.
    waitOutDoubleClick();
    ASSERT_TRUE(clickAt(icon));
    EXPECT_TRUE(serveUntil([&] { return !PopupPicture(skin).shown(); }, TrayRun::kPatienceMs));
    const TrayRun::Outcome second = TrayRun::runToEnd(world, kTestPattern);
    EXPECT_EQ(second.code, 0);
    ASSERT_TRUE(popupOpenedTimes(world, tray.pid(), 2));
    const PopupPicture again = pictureShowing(skin, [](const PopupPicture& picture) {
        return !picture.pixelsOfRole(picture.title(), "accent").isEmpty();
    });
    const QRect exitButton = again.inked(again.footerButtons());
    ASSERT_FALSE(exitButton.isEmpty());
    EXPECT_TRUE(popupActiveTimes(world, tray.pid(), 2));

    // Exit: the icon goes at once, the server is told to stop and the tray ends after it.
    const pid_t server = tray.server();
    ASSERT_TRUE(clickAt(again.onScreen(QPoint(exitButton.right() - 8, exitButton.center().y()))));
    EXPECT_TRUE(serveUntil([] { return brightPixelsInNotificationArea() == 0; }, TrayRun::kPatienceMs));
    EXPECT_EQ(tray.finish(), 0);
    EXPECT_TRUE(TrayRun::processGone(server));
    EXPECT_EQ(tray.countLines(QStringLiteral("stopped server")), 2);
    EXPECT_EQ(tray.countLines(QStringLiteral("[tray] quit requested")), 1);
}

INSTANTIATE_TEST_SUITE_P(Graphics, TrayMenuProgram, testing::Values("auto", "raster"));

} // namespace TrayMenuProgramTest
} // namespace Vonari
