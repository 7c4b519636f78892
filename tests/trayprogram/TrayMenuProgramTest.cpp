#include "TrayRun.h"
#include "TrayScreen.h"

#include "skin/Skin.h"
#include "skin/SkinDefs.h"
#include "support/LittleEndianRfbClient.h"
#include "support/NotificationAreaGrab.h"
#include "support/NotificationAreaHost.h"
#include "support/TcpPeer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>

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

// The product's own client over a plain TCP connection to the server on this machine.
class TcpClientTransport final : public RfbClientTransport
{
public:
    explicit TcpClientTransport(uint16_t port) : m_peer(port) {}

    void send(const QByteArray& bytes) override { m_peer.send(bytes); }

    QByteArray receive(int milliseconds) override
    {
        if (!m_peer.waitForReceived(m_taken + 1, milliseconds))
            return {};
        const QByteArray all = m_peer.received();
        const QByteArray fresh = all.mid(m_taken);
        m_taken = all.size();
        return fresh;
    }

private:
    TcpPeer m_peer;
    qsizetype m_taken = 0;
};

// A client that connects and asks for the screen, as the tablet does, on a thread of its own
// while the test serves its notification area.
bool connectClient(LittleEndianRfbClient& client)
{
    auto greeted = std::async(std::launch::async, [&] {
        if (!client.greet(TrayRun::kPatienceMs))
            return false;
        client.setEncodings({0});
        client.requestUpdate(false);
        return true;
    });
    serveUntil(
        [&] { return greeted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        TrayRun::kPatienceMs);
    return greeted.get();
}

// The tray's icon shows and its server has taken the start-up display request: from then a
// client's connection is served.
testing::AssertionResult readyForClient(TrayRun::Tray& tray)
{
    if (!tray.waitForLine(QStringLiteral("[host] connected to tray IPC")))
        return testing::AssertionFailure() << tray.output().join(u'\n').toStdString()
                                           << tray.errors().toStdString();
    if (!serveUntil([] { return brightPixelsInNotificationArea() > 20; }, TrayRun::kPatienceMs))
        return testing::AssertionFailure() << "no icon";
    if (!serveUntil(
            [&] {
                return !tray.output().filter(QStringLiteral("|origin=engine-start,")).isEmpty();
            },
            TrayRun::kPatienceMs))
        return testing::AssertionFailure() << tray.output().join(u'\n').toStdString();
    return testing::AssertionSuccess();
}

// The sizes of the tray's windows that show on the screen.
QList<QSize> shownWindowSizes(pid_t tray)
{
    QList<QSize> sizes;
    for (const QString& window : shownWindows(tray))
        sizes << windowGeometry(window).size();
    return sizes;
}

// The Debug window's size, which it sets itself.
const QSize kDebugWindowSize(900, 440);

// A tray on the test pattern with one client connected to its server.
class TrayMenuClientProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
        ASSERT_TRUE(readyForClient(tray));
        // The connection is made once the server listens.
        transport.emplace(uint16_t(world.port));
        client.emplace(*transport);
        ASSERT_TRUE(connectClient(*client)) << tray.output().join(u'\n').toStdString();
        ASSERT_TRUE(tray.waitForLine(QStringLiteral("[host] IPC send: CLIENT_CONNECTED 1")));
    }

    const World world;
    const NotificationAreaHost area;
    TrayRun::Tray tray{world, kTestPattern};
    std::optional<TcpClientTransport> transport;
    std::optional<LittleEndianRfbClient> client;
};

// Quit with a client connected: the lid-close hold goes with the controller, after the event
// loop has ended, and what it says then still reaches the log file (on Windows the tray has no
// console to say it on).
TEST_F(TrayMenuClientProgram, TheLidHoldReleasedAtExitIsInTheLog)
{
    EXPECT_EQ(TrayRun::runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
    const QStringList log = TrayRun::logLines(world, tray.pid());
    EXPECT_EQ(log.filter(QStringLiteral("closing the lid means sleep again")).size(), 1)
        << log.join(u'\n').toStdString();
}

TEST_F(TrayMenuClientProgram, ShowsTheConnectedTabletAndTheLogoOpensTheDebugWindow)
{
    const Skin skin(*SkinDefs::find(SkinDefs::defaultName()), Skin::Shell);

    ASSERT_TRUE(clickAt(iconCentre()));
    ASSERT_TRUE(popupOpenedTimes(world, tray.pid(), 1))
        << TrayRun::logLines(world, tray.pid()).join(u'\n').toStdString();
    // Connected: the dot in the ready colour and no power switch; the backlight slider below,
    // filled in the accent up to its handle.
    const PopupPicture connected = pictureShowing(skin, [](const PopupPicture& picture) {
        return !picture.dotsOfRole(picture.title(), "ready").isEmpty();
    });
    EXPECT_FALSE(connected.dotsOfRole(connected.title(), "ready").isEmpty());
    EXPECT_TRUE(connected.dotsOfRole(connected.title(), "statusIdle").isEmpty());
    EXPECT_TRUE(connected.pixelsOfRole(connected.title(), "accent").isEmpty()) << "no switch";
    const int headerHeight = connected.metric("headerHeight");
    const QRect belowTitle(0, headerHeight, connected.at().width(), 3 * headerHeight);
    EXPECT_GT(connected.pixelsOfRole(belowTitle, "accent").width(), connected.at().width() / 4);

    // A right click on the logo, the footer's first mark, once the popup takes clicks: the
    // menu goes and the Debug window comes.
    EXPECT_TRUE(popupActiveTimes(world, tray.pid(), 1));
    const auto logoIn = [](const PopupPicture& picture) {
        const int height = picture.metric("footerHeight");
        return picture.inked(
            QRect(0, picture.at().height() - height, picture.at().width() / 4, height));
    };
    const PopupPicture settled = pictureShowing(
        skin, [&](const PopupPicture& picture) { return !logoIn(picture).isEmpty(); });
    const QRect logo = logoIn(settled);
    ASSERT_FALSE(logo.isEmpty());
    ASSERT_FALSE(shownWindowSizes(tray.pid()).contains(kDebugWindowSize));
    ASSERT_TRUE(clickAt(settled.onScreen(logo.center()), "3"));
    EXPECT_TRUE(serveUntil(
        [&] {
            return TrayRun::logLines(world, tray.pid()).filter(QStringLiteral(" menu down")).size()
                == 1;
        },
        TrayRun::kPatienceMs))
        << TrayRun::logLines(world, tray.pid()).join(u'\n').toStdString();
    EXPECT_TRUE(serveUntil([&] { return shownWindowSizes(tray.pid()).contains(kDebugWindowSize); },
                           TrayRun::kPatienceMs));
    EXPECT_EQ(TrayRun::logLines(world, tray.pid()).filter(QStringLiteral(" menu up")).size(), 1);

    EXPECT_EQ(TrayRun::runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
}

// The lowest box of the accent above the footer and its air: the zoom tile in force, the last
// chosen face of the menu when the zoom ramp ends the display block.
QRect chosenZoomTile(const PopupPicture& picture)
{
    const int bottom =
        picture.at().height() - picture.metric("footerHeight") - picture.metric("blockGap");
    const int height = picture.metric("choiceHeight");
    const QRect accent =
        picture.pixelsOfRole(QRect(0, bottom - 2 * height, picture.at().width(), 2 * height),
                             "accent");
    if (accent.isEmpty())
        return {};
    // Only the lowest face: a chosen option of the section above may reach into the band.
    const QRect lowest = picture.pixelsOfRole(
        QRect(0, accent.bottom() - height / 2, picture.at().width(), height / 2), "accent");
    return picture.pixelsOfRole(
        QRect(lowest.left(), accent.bottom() - height + 1, lowest.width(), height), "accent");
}

// The width each of five zoom tiles takes of the row.
int zoomTileWidth(const PopupPicture& picture)
{
    const int row = picture.metric("popupWidth") - 2 * picture.metric("pageInset")
                  - 2 * picture.metric("tileGutter");
    return (row - 4 * picture.metric("tileSpacing")) / 5;
}

// The server's trace of a text-size request at that stage, for a display of that size.
bool tracedTextSize(TrayRun::Tray& tray, const char* stage, const char* mode)
{
    const QString line = QStringLiteral("|server|%1|origin=text-size,enabled=1,mode=%2,")
                             .arg(QLatin1String(stage), QLatin1String(mode));
    return serveUntil([&] { return !tray.output().filter(line).isEmpty(); },
                      TrayRun::kPatienceMs);
}

// A click on the tile, the pointer then taken off the menu, whose hover would tint the tile.
bool clickZoomTile(const PopupPicture& picture, const QPoint& tile)
{
    return clickAt(picture.onScreen(tile))
        && runXdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
}

// The tray and the server both built with the display driver installed, side by side in one
// folder as they ship: the connected menu offers the zoom ramp, a tile asks the server for the
// text size, and the menu makes way while the display changes size.
TEST(TrayMenuZoomProgram, AZoomTileAsksForTheTextSizeAndTheMenuMakesWayForANewSize)
{
    const World world;
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    TrayRun::Tray tray(world, kTestPattern, QStringLiteral(VONARI_SEEDED_TRAY_PROGRAM));
    ASSERT_TRUE(readyForClient(tray));
    TcpClientTransport transport(uint16_t(world.port));
    LittleEndianRfbClient client(transport);
    ASSERT_TRUE(connectClient(client)) << tray.output().join(u'\n').toStdString();
    // The connection brings the stored request in, which the server's driver answers.
    ASSERT_TRUE(serveUntil(
        [&] {
            return !tray.output()
                        .filter(QStringLiteral("|server|settled|origin=engine-start,enabled=1,"))
                        .isEmpty();
        },
        TrayRun::kPatienceMs))
        << tray.output().join(u'\n').toStdString();
    const Skin skin(*SkinDefs::find(SkinDefs::defaultName()), Skin::Shell);

    ASSERT_TRUE(clickAt(iconCentre()));
    ASSERT_TRUE(popupOpenedTimes(world, tray.pid(), 1))
        << TrayRun::logLines(world, tray.pid()).join(u'\n').toStdString();
    EXPECT_TRUE(popupActiveTimes(world, tray.pid(), 1));
    const PopupPicture ramp = pictureShowing(skin, [](const PopupPicture& picture) {
        return !picture.dotsOfRole(picture.title(), "ready").isEmpty()
            && !chosenZoomTile(picture).isEmpty();
    });
    // The stored preset, "150%", is the third of five tiles, in the middle of the menu.
    const QRect chosen = chosenZoomTile(ramp);
    ASSERT_FALSE(chosen.isEmpty()) << "no zoom ramp";
    const int width = zoomTileWidth(ramp);
    EXPECT_NEAR(chosen.width(), width, 3);
    EXPECT_NEAR(chosen.center().x(), ramp.at().width() / 2, 2);
    const auto tileOf = [&](int level) {
        return QPoint(chosen.center().x() + (level - 2) * (width + ramp.metric("tileSpacing")),
                      chosen.center().y());
    };
    const auto showsChosen = [&](int level) {
        return [&, level](const PopupPicture& picture) {
            const QRect tile = chosenZoomTile(picture);
            return !tile.isEmpty() && std::abs(tile.center().x() - tileOf(level).x()) <= 2;
        };
    };

    // "125%" only rescales the display in force: the menu stays open through the change.
    ASSERT_TRUE(clickZoomTile(ramp, tileOf(1)));
    EXPECT_TRUE(tracedTextSize(tray, "desired", "1584x1184"))
        << tray.output().join(u'\n').toStdString();
    EXPECT_TRUE(tracedTextSize(tray, "settled", "1584x1184"));
    const PopupPicture rescaled = pictureShowing(skin, showsChosen(1));
    EXPECT_TRUE(showsChosen(1)(rescaled));
    EXPECT_EQ(TrayRun::logLines(world, tray.pid()).filter(QStringLiteral(" menu down")).size(), 0);

    // "200%" also changes the display's size: the menu closes for the change and comes back
    // at the server's answer.
    waitOutDoubleClick();
    ASSERT_TRUE(clickZoomTile(rescaled, tileOf(4)));
    EXPECT_TRUE(tracedTextSize(tray, "desired", "1600x1200"));
    EXPECT_TRUE(loggedTimes(world, tray.pid(), QStringLiteral(" menu down"), 1));
    EXPECT_TRUE(tracedTextSize(tray, "settled", "1600x1200"));
    EXPECT_TRUE(loggedTimes(world, tray.pid(), QStringLiteral(" menu up"), 2))
        << TrayRun::logLines(world, tray.pid()).join(u'\n').toStdString();
    EXPECT_TRUE(popupOpenedTimes(world, tray.pid(), 2));
    const PopupPicture resized = pictureShowing(skin, showsChosen(4));
    EXPECT_TRUE(showsChosen(4)(resized));
    EXPECT_EQ(world.setting(QStringLiteral("display/preset")).toInt(), 4);
    // Brought back by the answer, not by the busy period's time-out.
    EXPECT_EQ(tray.countLines(QStringLiteral("[Tray] the display change was never answered")), 0);

    EXPECT_EQ(TrayRun::runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Graphics, TrayMenuProgram, testing::Values("auto", "raster"));

} // namespace TrayMenuProgramTest
} // namespace Vonari
