#include "app/NativeHelper.h"

#include "support/HelperTray.h"
#include "common/TrayLog.h"
#include "support/LogLines.h"
#include "support/NotificationAreaHost.h"
#include "support/TestDesktop.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <cstdlib>

namespace Vonari {
namespace {

constexpr int kAreaHeight = NotificationAreaHost::kStripHeight;
constexpr QRgb kMenuColour = 0xff3a8a40;

class PaintedMenu final : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), QColor::fromRgb(kMenuColour));
    }
};

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// The pixels brighter than the area's own grey, and those darker than anything but black.
int brightPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) >= 0xf0 ? 1 : 0;
    }
    return count;
}

int darkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) <= 0x40 ? 1 : 0;
    }
    return count;
}

int linesStarting(const LogLines& log, const QString& start)
{
    int count = 0;
    for (const QString& line : log.texts())
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

// The icon as the shell shows it, clicked as a user clicks it: the whole round in one process
// of its own, since the icon and the popup are the process's.
TEST(NativeHelperNotificationArea, TheIconShowsItsStateAndOpensThePopup)
{
    runInFreshProcessOn("xcb", [] {
        TestDesktop desktop;
        desktop.setTaskbarLight(false);
        const NotificationAreaHost host;
        ASSERT_TRUE(host.failure().isEmpty()) << qPrintable(host.failure());
        HelperTray helperTray;
        Tray& tray = helperTray.tray();
        PaintedMenu menu;
        QRasterWindow guide;
        LogLines log;

        NativeHelper::createIcon(&tray);
        NativeHelper::styleMenu(&menu);
        NativeHelper::sizeMenu(240, 160);
        NativeHelper::coverWorkArea(&guide);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect work = screen->availableGeometry();
        ASSERT_EQ(guide.x(), work.x());
        const int areaTop = work.bottom() + 1;
        // Embedded in the area, at its middle, and told where.
        const int middle = work.width() / 2;
        ASSERT_TRUE(serveUntil(
            [middle] { return std::abs(NativeHelper::iconX() - middle) <= kAreaHeight; }, 10000))
            << NativeHelper::iconX();
        const QPoint centre(work.x() + NativeHelper::iconX(), areaTop + kAreaHeight / 2);
        const QRect iconArea(centre.x() - kAreaHeight / 2, areaTop, kAreaHeight, kAreaHeight);
        const auto grabIcon = [&] {
            return screen->grabWindow(0, iconArea.x(), iconArea.y(), iconArea.width(),
                                      iconArea.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };

        // Drawn white on the dark taskbar.
        NativeHelper::setIconState(Tray::Running, false);
        EXPECT_TRUE(serveUntil([&] { return brightPixels(grabIcon()) > 20; }))
            << brightPixels(grabIcon());
        const int darkWhileDark = darkPixels(grabIcon());

        // The taskbar turns light: redrawn black, and said once.
        const QString lightLine = LogLines::line(
            TrayLog::Info, "tray", QStringLiteral("taskbar is light, drawing the icon black"));
        desktop.setTaskbarLight(true);
        EXPECT_TRUE(serveUntil([&] { return log.texts().contains(lightLine); }));
        EXPECT_TRUE(serveUntil([&] {
            const QImage grab = grabIcon();
            return brightPixels(grab) == 0 && darkPixels(grab) > darkWhileDark + 20;
        }));
        EXPECT_EQ(log.texts().count(lightLine), 1);

        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()),
                             QString::number(centre.y())}));
        // Two clicks of one button closer than this are a double click.
        const int doubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QElapsedTimer sinceClick;
        const auto clickIcon = [&](const QStringList& how) {
            if (sinceClick.isValid())
                serveUntil([&] { return sinceClick.elapsed() > doubleClick + 50; });
            sinceClick.start();
            return xdotool(QStringList{QStringLiteral("click")} + how);
        };
        const QString left = QStringLiteral("1");
        const QString right = QStringLiteral("3");

        // A left click opens the popup, and the controller hears of it.
        ASSERT_TRUE(clickIcon({left}));
        EXPECT_TRUE(serveUntil([&] { return menu.isVisible() && tray.menuShow() == 1; }));

        // Closed by another window, then clicked at once (another button, so no double click):
        // refused.
        NativeHelper::closeMenu();
        QElapsedTimer sinceClose;
        sinceClose.start();
        const QString refused = LogLines::line(TrayLog::Info, "popup",
                                               QStringLiteral("toggle refused (icon-click)"));
        ASSERT_TRUE(xdotool({QStringLiteral("click"), right}));
        EXPECT_TRUE(serveUntil([&] { return linesStarting(log, refused) == 1; }))
            << qPrintable(log.texts().join(u'\n'));
        EXPECT_LT(sinceClose.elapsed(), 300);
        EXPECT_FALSE(menu.isVisible());
        EXPECT_TRUE(serveUntil([&] { return tray.menuShow() == 0; }));

        // A right click opens it too, once the guard is over, and closes it again.
        sinceClick.start();
        ASSERT_TRUE(clickIcon({right}));
        EXPECT_TRUE(serveUntil([&] { return menu.isVisible(); }));
        ASSERT_TRUE(clickIcon({right}));
        EXPECT_TRUE(serveUntil([&] { return !menu.isVisible(); }));

        // A double click opens it once and leaves it open.
        const QString opened = LogLines::line(TrayLog::Info, "popup",
                                              QStringLiteral("open (icon-click)"));
        const int opensBefore = linesStarting(log, opened);
        ASSERT_TRUE(clickIcon({QStringLiteral("--repeat"), QStringLiteral("2"),
                               QStringLiteral("--delay"), QStringLiteral("60"), left}));
        EXPECT_TRUE(serveUntil([&] { return menu.isVisible(); }));
        serveUntil([&] { return sinceClick.elapsed() > doubleClick + 50; });
        EXPECT_TRUE(menu.isVisible());
        EXPECT_EQ(linesStarting(log, opened), opensBefore + 1) << qPrintable(log.texts().join(u'\n'));
        NativeHelper::closeMenu();

        // Removed: gone from the area at once (white again first, to tell it from the area).
        desktop.setTaskbarLight(false);
        EXPECT_TRUE(serveUntil([&] { return brightPixels(grabIcon()) > 20; }));
        NativeHelper::removeIcon();
        EXPECT_TRUE(serveUntil([&] { return brightPixels(grabIcon()) == 0; }, 1000));
        deleteRemovedIcon();
        EXPECT_EQ(NativeHelper::iconX(), -1);
        NativeHelper::forgetGuide();
    });
}

} // namespace
} // namespace Vonari
