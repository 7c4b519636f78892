#include "popup/TrayPopup.h"

#include "common/TrayLog.h"
#include "support/LogLines.h"
#include "support/ManualClock.h"
#include "support/NotificationAreaHost.h"
#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <sim/Foreground.h>
#include <windows.h>

#include <chrono>

namespace Vonari {
namespace {

using std::chrono::milliseconds;

constexpr char kCategory[] = "popup";
constexpr QRgb kPopupColour = 0xff2a7ab0;
constexpr QRgb kIconColour = 0xffd04020;
const QSize kContent(360, 480);
constexpr int kGap = 8; // the simulated machine runs Windows 11
constexpr int kStripHeight = NotificationAreaHost::kStripHeight;

// A popup that paints itself in one colour, so that a grab of the screen shows where it stands.
class SolidWindow final : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), QColor::fromRgb(kPopupColour));
    }
};

HWND handleOf(QWindow& window)
{
    return reinterpret_cast<HWND>(window.winId());
}

int pixelsOf(const QImage& image, const QRect& area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    }
    return count;
}

// Runs a helper tool; true when it succeeded, with its output trimmed.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return false;
    if (output != nullptr)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

class PopupDesktopTest : public testing::Test
{
protected:
    void SetUp() override { sim::resetForeground(); }

    bool hasLine(int32_t level, const char* category, const QString& text) const
    {
        return log.texts().contains(LogLines::line(level, category, text));
    }
    QString lines() const { return log.texts().join(u'\n'); }

    ManualClock clock;
    LogLines log;
    SolidWindow window;
    TrayPopup popup{clock, nullptr};
};

TEST_F(PopupDesktopTest, OpensAtTheIconAndClosesWhenAnotherProgramTakesTheFocus)
{
    const NotificationAreaHost host;
    ASSERT_TRUE(host.failure().isEmpty()) << qPrintable(host.failure());
    QPixmap picture(32, 32);
    picture.fill(QColor::fromRgb(kIconColour));
    QSystemTrayIcon icon{QIcon(picture)};
    icon.show();
    // Embedded, and told where the strip put it.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen->availableGeometry();
    const QRect strip(work.bottomLeft() + QPoint(0, 1), QSize(work.width(), kStripHeight));
    ASSERT_TRUE(serveUntil([&] { return strip.contains(icon.geometry()); }, 10000))
        << "the icon reports " << icon.geometry().x() << ',' << icon.geometry().y();
    const QRect iconRect = icon.geometry();

    popup.setIconGeometry([&icon] { return icon.geometry(); });
    popup.setWindow(&window);
    popup.setContentSize(kContent.width(), kContent.height());
    popup.open(TrayPopup::IconClick);

    // Above the strip by the gap, its right edge on the icon's.
    const QRect expected(iconRect.right() + 1 - kContent.width(),
                         work.bottom() + 1 - kContent.height() - kGap, kContent.width(),
                         kContent.height());
    EXPECT_EQ(window.geometry(), expected);
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory,
                        QStringLiteral("open (icon-click): bottom taskbar, icon anchored, at "
                                       "%1,%2 360x480; screen 1280x800 at 0,0, room 1280x776 at "
                                       "0,0, dpr 1")
                            .arg(expected.x())
                            .arg(expected.y())))
        << qPrintable(lines());

    // The screen shows the popup there and the icon below its right end.
    QImage grab;
    const bool shown = serveUntil(
        [&] {
            grab = screen->grabWindow(0).toImage();
            return pixelsOf(grab, expected, kPopupColour) == expected.width() * expected.height();
        },
        10000);
    EXPECT_TRUE(shown);
    EXPECT_EQ(pixelsOf(grab, expected.adjusted(-1, 0, 1, 0), kPopupColour),
              expected.width() * expected.height());
    EXPECT_EQ(grab.pixel(iconRect.center()), kIconColour);

    // The popup takes the focus, then another program's window does.
    ASSERT_TRUE(serveUntil([this] { return GetForegroundWindow() == handleOf(window); }, 10000));
    popup.checkForeground();
    QString found;
    ASSERT_TRUE(run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(host.processId())},
                    &found));
    const QString panel = found.section(u'\n', 0, 0);
    ASSERT_TRUE(run(QStringLiteral("xdotool"),
                    {QStringLiteral("windowfocus"), QStringLiteral("--sync"), panel}));
    const HWND panelWindow = reinterpret_cast<HWND>(uintptr_t(panel.toULongLong()));
    ASSERT_TRUE(serveUntil([panelWindow] { return GetForegroundWindow() == panelWindow; }, 10000));
    DWORD process = 0;
    EXPECT_NE(GetWindowThreadProcessId(panelWindow, &process), 0u);
    EXPECT_EQ(process, DWORD(host.processId()));

    clock.advance(milliseconds(249));
    popup.checkForeground();
    EXPECT_TRUE(window.isVisible());
    clock.advance(milliseconds(1));
    EXPECT_TRUE(serveUntil([this] { return !window.isVisible(); }, 5000));
    EXPECT_TRUE(hasLine(TrayLog::Info, "ui", "act popup close (lost-foreground)"));

    // The click on the icon that took the focus arrives right after: no reopen.
    popup.toggle(TrayPopup::IconClick);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory,
                        "toggle refused (icon-click): closed 0ms ago, inside the 300ms reopen "
                        "guard"))
        << qPrintable(lines());
}

TEST_F(PopupDesktopTest, AWorkAreaOffItsScreenIsReplacedWithAWarning)
{
    // A work area published beyond the screen leaves Qt none on it.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(run(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"),
                     QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                     QStringLiteral("2000, 0, 600, 700")}));
    ASSERT_TRUE(serveUntil([screen] { return screen->availableGeometry().isEmpty(); }, 5000));

    popup.setWindow(&window);
    popup.setContentSize(kContent.width(), kContent.height());
    popup.open(TrayPopup::AppRequest);
    EXPECT_EQ(window.geometry(), QRect(1280 - 360 - kGap, 800 - 480 - kGap, 360, 480));
    EXPECT_TRUE(hasLine(TrayLog::Warning, kCategory,
                        "the work area Qt reported was not on its own screen: 0x0 at 0,0 on a "
                        "screen of 1280x800 - using 1280x800 at 0,0 instead"))
        << qPrintable(lines());
    popup.close(TrayPopup::Shutdown);
    EXPECT_TRUE(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-remove"),
                                              QStringLiteral("_NET_WORKAREA")}));
    // Taken in here: the change, reaching a later test's popup, would place it again there.
    EXPECT_TRUE(serveUntil([screen] { return !screen->availableGeometry().isEmpty(); }, 5000));
}

TEST_F(PopupDesktopTest, MovedToAnotherDisplayItWatchesThatOneAndIsPlacedAgain)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    popup.setWindow(&window);
    popup.setContentSize(kContent.width(), kContent.height());
    popup.open(TrayPopup::AppRequest);
    // No icon: the corner of the first screen's work area, which stays the popup's place.
    const QRect placed(1280 - 360 - kGap, 800 - 480 - kGap, 360, 480);
    ASSERT_EQ(window.geometry(), placed);

    // Dragged away, then onto the other display.
    window.setPosition(5, 5);
    ASSERT_TRUE(serveUntil([this] { return window.position() == QPoint(5, 5); }, 5000));
    window.setScreen(screens.at(1));
    ASSERT_EQ(window.screen(), screens.at(1));
    // Qt makes the window anew on another X screen and leaves it hidden; a dragged window
    // stays shown.
    window.show();
    EXPECT_TRUE(hasLine(TrayLog::Info, kCategory,
                        "display changed (moved to another display): dpr 1, window 360x480, "
                        "content wants 360x480"))
        << qPrintable(lines());
    EXPECT_TRUE(
        hasLine(TrayLog::Info, "ui", "act popup display-changed (moved to another display)"));
    // Placed again, by the time show returns or soon after, as X delivers the move.
    EXPECT_TRUE(serveUntil([&] { return window.geometry() == placed; }, 5000));

    // Only the new display's changes reach it now.
    const QString geometryLine = LogLines::line(
        TrayLog::Info, kCategory,
        "display changed (the display's geometry changed): dpr 1, window 360x480, content wants "
        "360x480");
    ASSERT_TRUE(QMetaObject::invokeMethod(screens.at(0), "geometryChanged",
                                          Q_ARG(QRect, screens.at(0)->geometry())));
    EXPECT_EQ(log.texts().count(geometryLine), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(screens.at(1), "geometryChanged",
                                          Q_ARG(QRect, screens.at(1)->geometry())));
    EXPECT_EQ(log.texts().count(geometryLine), 1);
    popup.close(TrayPopup::Shutdown);
}

} // namespace
} // namespace Vonari
