#include "GuideChecks.h"

#include "app/NativeHelper.h"

#include "support/ComponentWindow.h"
#include "support/HelperTray.h"
#include "support/NotificationAreaGrab.h"
#include "support/NotificationAreaHost.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The guide overlay over the real controller, whose icon sits in a notification area.

namespace Vonari {
namespace {

// The controller gives the overlay the work area and the icon's x; the tip stands over the
// icon's centre. Nothing sets guideShow, so hideGuide at the end leaves the window to its owner,
// which disposes of it. One process: the icon and the notification area are the process's.
TEST(GuideOverTheTray, TheArrowsTipStandsOverTheIconsCentre)
{
    runInFreshProcessOn("xcb", [] {
        // The page's desktop is the process's: the icon is drawn white on its dark taskbar.
        auto page = std::make_unique<ComponentWindow>(QStringLiteral("mac"), false);
        page->desktop().setTaskbarLight(false);
        const NotificationAreaHost host;
        ASSERT_TRUE(host.failure().isEmpty()) << qPrintable(host.failure());
        HelperTray helperTray;
        Tray& tray = helperTray.tray();
        NativeHelper::createIcon(&tray);
        NativeHelper::setIconState(Tray::Running, false);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect work = screen->availableGeometry();
        // Embedded, once the controller can tell where against a stand-in guide window.
        {
            QRasterWindow placeholder;
            NativeHelper::coverWorkArea(&placeholder);
            ASSERT_TRUE(serveUntil([] { return NativeHelper::iconX() >= 0; }));
            NativeHelper::forgetGuide();
        }
        // The icon is drawn white on the dark taskbar.
        QRect icon;
        ASSERT_TRUE(serveUntil([&] {
            icon = whiteIconInNotificationArea().box;
            return icon.width() > 5;
        }));

        page->publish(QStringLiteral("backend"), &tray);
        const QString problems = page->load(kQuickGuide);
        ASSERT_TRUE(problems.isEmpty()) << qPrintable(problems);
        QQuickWindow* guide = page->window();
        EXPECT_TRUE(serveUntil([&] { return guide->geometry() == work; }))
            << guide->geometry().x() << "," << guide->geometry().y() << " "
            << guide->width() << "x" << guide->height();
        ASSERT_TRUE(guide->property("running").toBool());

        const int tipX = guide->property("iconX").toInt();
        EXPECT_EQ(tipX, tray.getIconX());
        const double iconCentre = (icon.left() + icon.right()) / 2.0;
        EXPECT_LE(std::abs(guide->x() + tipX - iconCentre), 2.0)
            << "tip at " << guide->x() + tipX << ", icon from " << icon.left() << " to "
            << icon.right();

        const QImage frame = grabGuideDrawn(guide, kGuideWindowWaitMs);
        EXPECT_GT(arrowLightWithin(frame, QRect(tipX - 2, 2, 5, 20)), 10);

        // The timeline ends in hideGuide, which does nothing while guideShow is unset.
        EXPECT_TRUE(serveUntil([&] { return !guide->property("running").toBool(); },
                               kGuideWindowWaitMs));
        EXPECT_FALSE(tray.guideShow());
        EXPECT_EQ(guide->opacity(), 0);
        page.reset();
        NativeHelper::forgetGuide();
        NativeHelper::removeIcon();
        deleteRemovedIcon();
    });
}

} // namespace
} // namespace Vonari
