#include "PopupPicture.h"
#include "TrayRun.h"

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
#include <QRegularExpression>
#include <QScreen>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

// The tray menu as the user meets it: the real tray with the real server, its icon in a
// notification area, clicked with the pointer, the popup read back from the screen.

namespace Vonari {
namespace TrayMenuProgramTest {

using TrayRun::PopupPicture;
using TrayRun::World;
using TrayRun::grabScreen;
using TrayRun::pictureShowing;
using TrayRun::popupActiveTimes;
using TrayRun::popupOpenedTimes;

const QStringList kTestPattern = {QStringLiteral("--engine"), QStringLiteral("-T")};

bool runXdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

bool clickAt(const QPoint& at, const char* button = "1")
{
    return runXdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})
        && runXdotool({QStringLiteral("click"), QString::fromLatin1(button)});
}

// Two clicks closer than this would be one double click.
void waitOutDoubleClick()
{
    QElapsedTimer since;
    since.start();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    serveUntil([&] { return since.elapsed() > interval + 50; });
}

// The middle of the icon's white pixels in the notification area's strip.
QPoint iconCentre()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int height = NotificationAreaHost::kStripHeight;
    const QRect strip(0, screen.height() - height, screen.width(), height);
    const QImage image = grabScreen(strip);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) >= 0xf0)
                box |= QRect(x, y, 1, 1);
    return box.isEmpty() ? QPoint() : strip.topLeft() + box.center();
}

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

// The sizes of the tray's windows that show on the screen.
QList<QSize> shownWindowSizes(pid_t tray)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(tray), QStringLiteral(".*")});
    if (!search.waitForFinished(10000))
        return {};
    QList<QSize> sizes;
    for (const QByteArray& window : search.readAllStandardOutput().split('\n')) {
        if (window.isEmpty())
            continue;
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"),
                       {QStringLiteral("getwindowgeometry"), QString::fromLatin1(window)});
        if (!geometry.waitForFinished(10000))
            continue;
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)"))
                  .match(QString::fromLatin1(geometry.readAllStandardOutput()));
        if (size.hasMatch())
            sizes << QSize(size.captured(1).toInt(), size.captured(2).toInt());
    }
    return sizes;
}

// The Debug window's size, which it sets itself.
const QSize kDebugWindowSize(900, 440);

TEST(TrayMenuClientProgram, ShowsTheConnectedTabletAndTheLogoOpensTheDebugWindow)
{
    const World world;
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    TrayRun::Tray tray(world, kTestPattern);
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[host] connected to tray IPC")))
        << tray.output().join(u'\n').toStdString() << tray.errors().toStdString();
    ASSERT_TRUE(
        serveUntil([] { return brightPixelsInNotificationArea() > 20; }, TrayRun::kPatienceMs));
    ASSERT_TRUE(serveUntil(
        [&] { return !tray.output().filter(QStringLiteral("|origin=engine-start,")).isEmpty(); },
        TrayRun::kPatienceMs));
    TcpClientTransport transport(uint16_t(world.port));
    LittleEndianRfbClient client(transport);
    ASSERT_TRUE(connectClient(client)) << tray.output().join(u'\n').toStdString();
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[host] IPC send: CLIENT_CONNECTED 1")));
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

INSTANTIATE_TEST_SUITE_P(Graphics, TrayMenuProgram, testing::Values("auto", "raster"));

} // namespace TrayMenuProgramTest
} // namespace Vonari
