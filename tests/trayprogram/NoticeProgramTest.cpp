#include "TrayRun.h"
#include "TrayScreen.h"

#include "skin/Skin.h"
#include "skin/SkinDefs.h"
#include "support/NotificationAreaHost.h"
#include "support/PortHolder.h"
#include "support/ScreenPixels.h"
#include "support/fakeusb/SeededUsbVariables.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <signal.h>

// The notices of the real tray with its real server. The port-conflict notice, whose server finds
// its port held by another program: where the notice shows, what its buttons do to the holder
// and the server, and how a start at login holds it back until somebody looks. The USB notice,
// after an install of the USB driver that the menu started has failed.

namespace Vonari {
namespace NoticeProgramTest {
namespace {

using TrayRun::World;

// The Windows 11 dialog: its size, its padding and its buttons' height.
constexpr int kDialogWidth = 548;
constexpr int kDialogHeight = 312;
constexpr int kDialogPad = 24;
constexpr int kButtonHeight = 32;

const QStringList kNoticeRun = {QStringLiteral("--skin=winui"), QStringLiteral("--engine"),
                                QStringLiteral("-T")};

// The tray's windows on the screen that carry the product's name: the notice, and the icon's
// own window at the icon's size. Empty while none of that kind shows.
QRect windowOf(pid_t tray, bool icon)
{
    const QStringList found = TrayScreen::shownWindows(tray, QStringLiteral("^Brevane Link$"));
    for (const QString& window : found) {
        const QRect area = TrayScreen::windowGeometry(window);
        if ((area.height() <= NotificationAreaHost::kStripHeight) == icon)
            return area;
    }
    return {};
}

// Clicks the tray's icon once it shows.
bool clickIcon(pid_t tray)
{
    QRect icon;
    return serveUntil([&] { return !(icon = windowOf(tray, true)).isEmpty(); })
        && TrayScreen::clickAt(icon.center());
}

QRect noticeOf(pid_t tray)
{
    return windowOf(tray, false);
}

QRect waitForNotice(pid_t tray)
{
    QRect notice;
    serveUntil([&] { return !(notice = noticeOf(tray)).isEmpty(); }, TrayRun::kPatienceMs);
    return notice;
}

// The two buttons share the row below the message equally.
QRect buttonArea(const QRect& notice, bool primary)
{
    const int half = (notice.width() - 2 * kDialogPad) / 2;
    const int top = notice.height() - kDialogPad - kButtonHeight;
    return QRect(primary ? kDialogPad : notice.width() - kDialogPad - half + 4, top, half - 4,
                 kButtonHeight);
}

// How many pixels of the area differ clearly from the colour at the dialog's left edge, in the
// middle of its message.
int markedPixels(const QImage& grab, const QRect& area)
{
    const QRgb ground = grab.pixel(2, grab.height() / 2);
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += colourDistance(grab.pixel(x, y), QColor(ground)) > 48 ? 1 : 0;
        }
    }
    return count;
}

// The rows above the bottom that a box filled across the dialog's width crosses: no letter of a
// message covers a row from margin to margin.
int commandBoxRows(const QImage& grab, int bottom)
{
    const QRgb ground = grab.pixel(2, grab.height() / 2);
    int rows = 0;
    for (int y = kDialogPad; y < bottom; ++y) {
        bool filled = true;
        for (int x = kDialogPad + 8; filled && x < grab.width() - kDialogPad - 8; ++x)
            filled = colourDistance(grab.pixel(x, y), QColor(ground)) > 12;
        rows += filled ? 1 : 0;
    }
    return rows;
}

QRect headingArea(const QRect& notice)
{
    return QRect(kDialogPad, kDialogPad + 8, notice.width() / 2, 32);
}

// The notice's picture once its heading and its filled primary button are drawn.
QImage drawnNotice(const QRect& notice)
{
    QImage grab;
    serveUntil([&] {
        grab = TrayScreen::grabScreen(notice);
        return markedPixels(grab, headingArea(notice)) > 100
            && markedPixels(grab, buttonArea(notice, true)) > 2000;
    });
    return grab;
}

// Clicks the middle of the notice's primary button, or of the one beside it.
bool clickButton(const QRect& notice, bool primary)
{
    return TrayScreen::clickAt(notice.topLeft() + buttonArea(notice, primary).center());
}

// The server met the held port once and is not relaunched: the notice's answer starts it again.
bool waitsForTheUser(TrayRun::Tray& tray, int port)
{
    const QString conflict = QStringLiteral("[tray] received PORT_CONFLICT on port %1").arg(port);
    return tray.waitForLine(QStringLiteral("[host] not relaunching while the user decides"))
        && serveUntil([&] { return tray.server() == 0; }) && tray.countLines(conflict) == 1
        && tray.countLines(QStringLiteral("[tray] started server")) == 1;
}

// At login, with nobody there, the tray relaunches a failing server five times; the test acts
// once it has given up, so that only the notice's buttons start it again.
bool relaunchesEnded(TrayRun::Tray& tray, int port)
{
    const QString conflict = QStringLiteral("[tray] received PORT_CONFLICT on port %1").arg(port);
    return serveUntil([&] { return tray.countLines(conflict) == 6 && tray.server() == 0; }, 60000);
}

qsizetype serverStarts(TrayRun::Tray& tray)
{
    return tray.output().filter(QStringLiteral("|origin=engine-start,")).size();
}

// A second copy's "--quit" ends the run.
void expectQuitOnRequest(const World& world, TrayRun::Tray& tray)
{
    EXPECT_EQ(TrayRun::runToEnd(world, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(tray.finish(), 0);
}

// A notification area and a world whose server port another program holds.
class HeldPortWorld
{
public:
    HeldPortWorld() { world.setSetting(QStringLiteral("server/port"), holder.port); }

    // Empty when both stand, else what is missing.
    QString failure() const
    {
        return holder.port > 0 ? area.failure() : QStringLiteral("the holder listens nowhere");
    }

    const NotificationAreaHost area;
    const World world;
    const PortHolder holder{QStringLiteral("OtherDisplayApp"), false};
};

// The tray run in such a world, with the notices' arguments after the ones given.
class HeldPortRun : public HeldPortWorld
{
public:
    explicit HeldPortRun(const QStringList& first = {}) : tray(world, first + kNoticeRun) {}

    TrayRun::Tray tray;
};

TEST(NoticeProgram, AHeldPortIsFreedFromTheNoticeAndTheServerStarts)
{
    HeldPortRun run;
    ASSERT_EQ(run.failure(), QString());
    const World& world = run.world;
    const PortHolder& holder = run.holder;
    TrayRun::Tray& tray = run.tray;

    const QRect notice = waitForNotice(tray.pid());
    ASSERT_FALSE(notice.isEmpty()) << tray.output().join(u'\n').toStdString();
    EXPECT_EQ(notice.size(), QSize(kDialogWidth, kDialogHeight));
    EXPECT_TRUE(tray.waitForLine(QStringLiteral("[tray] port conflict: OtherDisplayApp")))
        << tray.output().join(u'\n').toStdString();
    ASSERT_TRUE(waitsForTheUser(tray, holder.port)) << tray.output().join(u'\n').toStdString();
    const QImage grab = drawnNotice(notice);
    const QRect heading = headingArea(notice);
    EXPECT_GT(markedPixels(grab, heading), 100) << "the heading stands at the top left";
    EXPECT_GT(markedPixels(grab, buttonArea(notice, true)), 2000) << "the filled primary button";
    EXPECT_GT(markedPixels(grab, buttonArea(notice, false)), 100) << "Not now beside it";

    // "Force quit other app".
    ASSERT_TRUE(clickButton(notice, true));
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[tray] successfully killed process")))
        << tray.output().join(u'\n').toStdString();
    EXPECT_TRUE(serveUntil([&] { return TrayRun::processGone(pid_t(holder.pid())); }));
    // "Other app closed": "Continue" alone takes the whole row.
    const int besideBefore = markedPixels(grab, buttonArea(notice, false));
    int besideAfter = 0;
    EXPECT_TRUE(serveUntil([&] {
        besideAfter = markedPixels(TrayScreen::grabScreen(notice), buttonArea(notice, false));
        return besideAfter > 2000;
    })) << besideBefore << " then " << besideAfter;
    EXPECT_EQ(serverStarts(tray), 0) << "the server never started on the held port";

    ASSERT_TRUE(clickButton(notice, true));
    EXPECT_TRUE(serveUntil([&] { return serverStarts(tray) > 0; }, TrayRun::kPatienceMs))
        << tray.output().join(u'\n').toStdString();
    EXPECT_TRUE(serveUntil([&] { return noticeOf(tray.pid()).isEmpty(); }));

    // The wait for the answer used none of the relaunches: a crash now is the first in a row.
    pid_t server = 0;
    ASSERT_TRUE(serveUntil([&] { return (server = tray.server()) != 0; }));
    ::kill(server, SIGKILL);
    EXPECT_TRUE(tray.waitForLine(QStringLiteral("[host] abnormal exit, relaunching (1/5)")))
        << tray.output().join(u'\n').toStdString();

    expectQuitOnRequest(world, tray);
}

// "Not now" holds: the notice goes and the server waits, not relaunched into the held port to
// bring the notice back; the holder is left alone. Opening the menu then shows the menu.
TEST(NoticeProgram, NotNowHoldsAndTheServerWaitsForTheAnswer)
{
    HeldPortRun run;
    ASSERT_EQ(run.failure(), QString());
    TrayRun::Tray& tray = run.tray;
    ASSERT_TRUE(waitsForTheUser(tray, run.holder.port)) << tray.output().join(u'\n').toStdString();
    const QRect notice = waitForNotice(tray.pid());
    ASSERT_FALSE(notice.isEmpty()) << tray.output().join(u'\n').toStdString();
    drawnNotice(notice);
    ASSERT_TRUE(clickButton(notice, false));
    EXPECT_TRUE(serveUntil([&] { return noticeOf(tray.pid()).isEmpty(); }));

    ASSERT_TRUE(clickIcon(tray.pid()));
    ASSERT_TRUE(TrayScreen::popupOpenedTimes(run.world, tray.pid(), 1))
        << TrayRun::logLines(run.world, tray.pid()).join(u'\n').toStdString();
    // The menu stays: no notice took its place.
    const QStringList log = TrayRun::logLines(run.world, tray.pid());
    EXPECT_EQ(log.filter(QStringLiteral(" menu down")).size(), 0) << log.join(u'\n').toStdString();
    EXPECT_TRUE(waitsForTheUser(tray, run.holder.port)) << tray.output().join(u'\n').toStdString();
    EXPECT_FALSE(TrayRun::processGone(pid_t(run.holder.pid())));

    expectQuitOnRequest(run.world, tray);
}

TEST(NoticeProgram, AtLoginTheNoticeWaitsForTheIconAndNotNowKeepsTheFacts)
{
    HeldPortRun run({QStringLiteral("--login")});
    ASSERT_EQ(run.failure(), QString());
    const World& world = run.world;
    const PortHolder& holder = run.holder;
    TrayRun::Tray& tray = run.tray;

    ASSERT_TRUE(tray.waitForLine(
        QStringLiteral("[tray] port conflict, holding the window until the menu is opened")))
        << tray.output().join(u'\n').toStdString();
    ASSERT_TRUE(relaunchesEnded(tray, holder.port)) << tray.output().join(u'\n').toStdString();
    EXPECT_TRUE(noticeOf(tray.pid()).isEmpty()) << "nobody is at the PC yet";

    ASSERT_TRUE(clickIcon(tray.pid()));
    const QRect notice = waitForNotice(tray.pid());
    ASSERT_FALSE(notice.isEmpty()) << tray.output().join(u'\n').toStdString();
    // The notice instead of the menu: the click opened the menu, which went again at once.
    const QStringList log = TrayRun::logLines(world, tray.pid());
    EXPECT_EQ(log.filter(QStringLiteral(" menu up")).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral(" menu down")).size(), 1);

    // "Not now".
    ASSERT_TRUE(clickButton(notice, false));
    EXPECT_TRUE(serveUntil([&] { return noticeOf(tray.pid()).isEmpty(); }));
    EXPECT_FALSE(TrayRun::processGone(pid_t(holder.pid()))) << "nothing was ended";
    EXPECT_EQ(serverStarts(tray), 0);

    expectQuitOnRequest(world, tray);
}

// The server's bus holds a tablet that no driver serves: the menu offers the USB driver, and
// its install fails, so the notice gives the command to run by hand and only "OK".
TEST(NoticeProgram, AFailedUsbInstallFromTheMenuGivesTheCommandAndOnlyOk)
{
    const NotificationAreaHost area;
    ASSERT_EQ(area.failure(), QString());
    World world;
    // LIBUSB_ERROR_NOT_SUPPORTED, libusb's word for a device without a usable driver.
    for (const auto& [name, value] : seededUsbVariables("-12"))
        world.setVariable(name, value);
    // The package cannot be staged: ERROR_ACCESS_DENIED.
    world.setVariable(QString::fromLatin1(sim::kFailingVariable),
                      QStringLiteral("SetupCopyOEMInfW=5"));
    TrayRun::Tray tray(world, kNoticeRun);
    // Faulted, driver missing, and the remedy offered; the server stays so for some 30 seconds
    // before it rebuilds its USB stack and tries again.
    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[host] IPC send: USB_STATE 9 2 1 ")))
        << tray.output().join(u'\n').toStdString();

    ASSERT_TRUE(clickIcon(tray.pid()));
    ASSERT_TRUE(TrayScreen::popupOpenedTimes(world, tray.pid(), 1))
        << TrayRun::logLines(world, tray.pid()).join(u'\n').toStdString();
    EXPECT_TRUE(TrayScreen::popupActiveTimes(world, tray.pid(), 1));
    const Skin skin(*SkinDefs::find(SkinDefs::defaultName()), Skin::Shell);
    const TrayScreen::PopupPicture menu =
        TrayScreen::pictureShowing(skin, [](const TrayScreen::PopupPicture& picture) {
            return picture.shown();
        });
    ASSERT_TRUE(menu.shown());
    // The USB row stands last, a block's gap above the footer.
    const int rowBottom =
        menu.at().height() - menu.metric("footerHeight") - menu.metric("blockGap");
    ASSERT_TRUE(
        TrayScreen::clickAt(menu.onScreen(QPoint(menu.at().width() / 2, rowBottom - 12))));

    ASSERT_TRUE(tray.waitForLine(QStringLiteral("[Tray] USB driver install exited 1")))
        << tray.output().join(u'\n').toStdString();
    const QRect notice = waitForNotice(tray.pid());
    ASSERT_FALSE(notice.isEmpty()) << tray.output().join(u'\n').toStdString();
    EXPECT_TRUE(serveUntil([&] { return !TrayScreen::PopupPicture(skin).shown(); }))
        << "the menu went for the notice";
    // Drawn once the filled OK button takes the whole row, there being no second button.
    QImage grab;
    EXPECT_TRUE(serveUntil([&] {
        grab = TrayScreen::grabScreen(notice);
        return markedPixels(grab, buttonArea(notice, true)) > 2000
            && markedPixels(grab, buttonArea(notice, false)) > 2000;
    })) << markedPixels(grab, buttonArea(notice, true)) << " and "
        << markedPixels(grab, buttonArea(notice, false));
    EXPECT_GE(commandBoxRows(grab, notice.height() - kDialogPad - kButtonHeight), 20)
        << "the command box above the button";

    ASSERT_TRUE(clickButton(notice, true));
    EXPECT_TRUE(serveUntil([&] { return noticeOf(tray.pid()).isEmpty(); }));

    expectQuitOnRequest(world, tray);
}

} // namespace
} // namespace NoticeProgramTest
} // namespace Vonari
