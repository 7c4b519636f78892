#include "app/NativeHelper.h"

#include "support/HelperTray.h"
#include "app/Tray.h"
#include "common/TrayLog.h"
#include "support/LogLines.h"
#include "support/TestDesktop.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QElapsedTimer>
#include <functional>
#include <QRasterWindow>
#include <sim/WindowsVersion.h>
#include <winnt.h>

#include <gtest/gtest.h>

namespace Vonari {
namespace {

constexpr char kTray[] = "tray";

QString traceLine(const char* text)
{
    return LogLines::line(TrayLog::Trace, kTray, QString::fromLatin1(text));
}

QString darknessLine(bool dark)
{
    return LogLines::line(TrayLog::Info, kTray,
                          dark ? QStringLiteral("taskbar is dark, drawing the icon white")
                               : QStringLiteral("taskbar is light, drawing the icon black"));
}

// The icon's own lines among the log's (creating the icon also sweeps the area and logs that).
QStringList iconLines(const LogLines& log)
{
    QStringList lines;
    for (const QString& line : log.texts()) {
        if (line.contains(QLatin1String("icon=")) || line.contains(QLatin1String("taskbar is ")))
            lines << line;
    }
    return lines;
}

struct DrawCase
{
    int state;
    bool attention;
    bool dark;
    const char* line;
};

// In order: the darkness line comes only with a change of darkness.
const DrawCase kDrawCases[] = {
    {Tray::Stopped, false, true, "icon=ic_tray_stop tinted"},
    {Tray::Starting, false, true, "icon=ic_tray_stop tinted"},
    {Tray::WaitingPermission, false, false, "icon=ic_tray tinted"},
    {Tray::Running, false, false, "icon=ic_tray tinted"},
    {Tray::Running, true, false, "icon=ic_tray_attn as drawn"},
    {Tray::Stopped, true, true, "icon=ic_tray_attn as drawn"},
    {7, false, true, "icon=ic_tray_attn as drawn"},
    {Tray::Running, false, true, "icon=ic_tray tinted"},
};

// The icon's state is the process's: the table runs from a fresh one.
TEST(NativeHelperIcon, DrawsThePictureForTheStateAttentionAndTaskbar)
{
    runInFreshProcessOn("offscreen", [] {
        TestDesktop desktop;
        desktop.setTaskbarLight(false);
        LogLines log;
        NativeHelper::drawIcon(); // nothing without an icon
        NativeHelper::createIcon(nullptr);
        EXPECT_TRUE(iconLines(log).isEmpty()) << qPrintable(log.texts().join(u'\n'));

        // Before any state a redraw shows the attention picture.
        NativeHelper::drawIcon();
        EXPECT_EQ(iconLines(log),
                  (QStringList{darknessLine(true), traceLine("icon=ic_tray_attn as drawn")}));

        bool dark = true;
        for (const DrawCase& c : kDrawCases) {
            SCOPED_TRACE(c.line);
            SCOPED_TRACE(c.state);
            desktop.setTaskbarLight(!c.dark);
            const LogLines step;
            NativeHelper::setIconState(c.state, c.attention);
            QStringList expected;
            if (c.dark != dark)
                expected << darknessLine(c.dark);
            expected << traceLine(c.line);
            EXPECT_EQ(iconLines(step), expected);
            dark = c.dark;
        }
        NativeHelper::removeIcon();
        deleteRemovedIcon();
        const LogLines after;
        NativeHelper::drawIcon();
        EXPECT_TRUE(iconLines(after).isEmpty());
    });
}

bool hasLineStarting(const LogLines& log, const QString& start)
{
    for (const QString& line : log.texts()) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

// The clicks as the icon reports them, with the popup on a plain window.
TEST(NativeHelperIcon, LeftAndRightClicksToggleThePopupAndTheControllerHearsAfterwards)
{
    runInFreshProcessOn("offscreen", [] {
        HelperTray helperTray;
        Tray& tray = helperTray.tray();
        const QueuedCalls queued(tray);
        QRasterWindow menu;
        NativeHelper::createIcon(&tray);
        NativeHelper::styleMenu(&menu);
        NativeHelper::sizeMenu(200, 150);
        ASSERT_EQ(NativeHelper::menuWindow(), &menu);

        // Left click: open now; the controller's two calls only once the click has returned.
        NativeHelper::onIconActivated(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(menu.isVisible());
        EXPECT_TRUE(NativeHelper::menuVisible());
        EXPECT_EQ(queued.count, 0);
        EXPECT_EQ(tray.menuShow(), 0);
        EXPECT_TRUE(serveUntil([&] { return queued.count == 2; }));
        EXPECT_EQ(tray.menuShow(), 1);

        // Double and middle clicks do nothing.
        for (const auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick,
                                  QSystemTrayIcon::Unknown}) {
            NativeHelper::onIconActivated(reason);
            QCoreApplication::processEvents();
            EXPECT_TRUE(menu.isVisible());
            EXPECT_EQ(queued.count, 2);
        }

        // Right click: closed.
        NativeHelper::onIconActivated(QSystemTrayIcon::Context);
        EXPECT_FALSE(menu.isVisible());
        EXPECT_TRUE(serveUntil([&] { return queued.count == 4; }));
        EXPECT_EQ(tray.menuShow(), 0);

        // At once again: inside the reopen guard.
        const LogLines log;
        NativeHelper::onIconActivated(QSystemTrayIcon::Trigger);
        EXPECT_FALSE(menu.isVisible());
        EXPECT_TRUE(hasLineStarting(log, LogLines::line(TrayLog::Info, "popup",
                                                        QStringLiteral("toggle refused (icon-click)"))))
            << qPrintable(log.texts().join(u'\n'));
        EXPECT_TRUE(serveUntil([&] { return queued.count == 5; }));

        // Inert: neither the popup nor the controller hears of a click, nor of a second start.
        QElapsedTimer sinceClose;
        sinceClose.start();
        NativeHelper::suspendIcon();
        EXPECT_TRUE(serveUntil([&] { return sinceClose.elapsed() > 350; }));
        NativeHelper::onIconActivated(QSystemTrayIcon::Trigger);
        NativeHelper::onIconActivated(QSystemTrayIcon::Context);
        NativeHelper::openMenu();
        QCoreApplication::processEvents();
        EXPECT_FALSE(menu.isVisible());
        EXPECT_EQ(queued.count, 5);

        // Live again: a second start opens the popup.
        NativeHelper::showIcon();
        NativeHelper::openMenu();
        EXPECT_TRUE(menu.isVisible());
        NativeHelper::closeMenu();
        sinceClose.restart();
        EXPECT_FALSE(menu.isVisible());
        EXPECT_TRUE(serveUntil([&] { return tray.menuShow() == 0 && queued.count == 7; }));

        // Removed: nothing any more, and the controller is forgotten.
        NativeHelper::removeIcon();
        deleteRemovedIcon();
        EXPECT_TRUE(serveUntil([&] { return sinceClose.elapsed() > 350; }));
        NativeHelper::onIconActivated(QSystemTrayIcon::Trigger);
        NativeHelper::openMenu();
        QCoreApplication::processEvents();
        EXPECT_FALSE(menu.isVisible());
        EXPECT_EQ(queued.count, 7);
        EXPECT_EQ(tray.menuShow(), 0);
    });
}

// The driver can be installed, updated or removed outside the tray: every way the menu opens
// (the icon, a second start, the controller's own request) shows the driver's offer as it is
// then. Here the offer changes with the machine the driver is built for.
TEST(NativeHelperIcon, EveryWayTheMenuOpensProbesTheDisplayDriver)
{
    runInFreshProcessOn("offscreen", [] {
        HelperTray helperTray;
        Tray& tray = helperTray.tray();
        QRasterWindow menu;
        NativeHelper::createIcon(&tray);
        NativeHelper::styleMenu(&menu);
        NativeHelper::sizeMenu(200, 150);
        const struct
        {
            const char* name;
            std::function<void()> open;
        } ways[] = {
            {"icon", [] { NativeHelper::onIconActivated(QSystemTrayIcon::Trigger); }},
            {"second start", [] { NativeHelper::openMenu(); }},
            {"controller", [&] { tray.showMenu(&menu); }},
        };
        bool arm = false;
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            const int before = tray.displaySupport();
            arm = !arm;
            sim::setNativeMachine(arm ? IMAGE_FILE_MACHINE_ARM64 : IMAGE_FILE_MACHINE_AMD64);
            QElapsedTimer sinceClose;
            sinceClose.start();
            // Past the popup's guard against reopening at once.
            EXPECT_TRUE(serveUntil([&] { return sinceClose.elapsed() > 350; }));
            way.open();
            ASSERT_TRUE(serveUntil([&] { return tray.menuShow() == 1; }));
            EXPECT_NE(tray.displaySupport(), before);
            NativeHelper::closeMenu();
            ASSERT_TRUE(serveUntil([&] { return tray.menuShow() == 0; }));
        }
        NativeHelper::removeIcon();
        deleteRemovedIcon();
    });
}

} // namespace
} // namespace Vonari
