/*
 * Checks where the native helpers put windows on a two-screen X display, which flags and colours
 * they give dialogs, and how they treat null windows. The placement tests publish a work area,
 * move the real pointer where it matters, call a helper and compare the window's geometry with
 * numbers worked out by hand. The helpers remember the popup, setup and guide windows between
 * calls, so the order of calls within a test matters. The dialog tests that change the composition
 * or the Windows build run in a fresh process of their own.
 */
#include "app/NativeHelper.h"

#include "common/GraphicsProbe.h"
#include "skin/WindowFrame.h"
#include "support/PublishedWorkArea.h"
#include "support/TestDesktop.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <sim/Machine.h>
#include <winerror.h>

namespace Vonari {
namespace {

// The test display has two X screens, the primary 1280x800 and the second 1024x768, each at
// 0,0 of its own; the primary's work area is published with an offset on both axes.
const QRect kWorkArea(100, 40, 1000, 700);
// Inside the work area, which spans x 100 to 1099 and y 40 to 739.
constexpr QPoint kInsideWorkArea(200, 100);
// Past the work area's right and bottom edges, yet still on the 1280x800 primary screen, so the
// helper has to find the work area through the screen and not by the point itself.
constexpr QPoint kBesideWorkArea(1200, 790);

// xdotool's exit only says that the move was requested. The wait for QCursor to report the same
// point keeps a helper called next from working with the old position.
bool pointerTo(const QPoint& point)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()),
                                              QString::number(point.y())});
    return process.waitForFinished(10000) && process.exitCode() == 0
           && serveUntil([point] { return QCursor::pos() == point; });
}

class NativeHelperWindows : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so screens().at(1) is not reached
    // on a display with one screen.
    void SetUp() override { ASSERT_EQ(QGuiApplication::screens().size(), 2); }

    // GoogleTest builds a new fixture for each test, so no size or position carries over from the
    // one before.
    QRasterWindow window;
};

TEST_F(NativeHelperWindows, CentresOnTheWorkAreaUnderThePointer)
{
    const PublishedWorkArea area(kWorkArea);
    ASSERT_TRUE(area.published());
    for (const QPoint pointer : {kInsideWorkArea, kBesideWorkArea}) {
        // The odd size pins the rounding: (1000 - 201) / 2 is 399, so x is 499, and (700 - 101) /
        // 2 is 299, so y is 339.
        for (const QSize size : {QSize(201, 101), QSize(400, 300)}) {
            ASSERT_TRUE(pointerTo(pointer));
            window.resize(size);
            NativeHelper::centerWindow(&window);
            EXPECT_EQ(window.geometry(),
                      QRect(QPoint((1000 - size.width()) / 2 + 100, (700 - size.height()) / 2 + 40),
                            size));
        }
    }
}

TEST_F(NativeHelperWindows, DocksAtTheRightEdgeOfTheWorkAreaAtItsFullHeight)
{
    const PublishedWorkArea area(kWorkArea);
    ASSERT_TRUE(area.published());
    window.resize(300, 200);
    NativeHelper::dockRight(&window);
    // The width stays 300 and sets x to 800; the height of 200 gives way to the work area's 700.
    EXPECT_EQ(window.geometry(), QRect(100 + 1000 - 300, 40, 300, 700));
    // The second screen has its own origin and no strip taken off: x is 1024 - 300 = 724, at the
    // full height of 768.
    NativeHelper::dockRight(&window, QGuiApplication::screens().at(1));
    EXPECT_EQ(window.geometry(), QRect(1024 - 300, 0, 300, 768));

    // The setup window docks on the primary screen, and again under the pointer when reshown.
    window.resize(250, 200);
    NativeHelper::styleSetup(&window);
    EXPECT_EQ(window.geometry(), QRect(100 + 1000 - 250, 40, 250, 700));
    EXPECT_FALSE(window.isVisible());
    // Moved away first, so that the next geometry check passes only if reshowing docks the window
    // again.
    window.setPosition(0, 0);
    ASSERT_TRUE(pointerTo(kInsideWorkArea));
    NativeHelper::reshowSetup();
    EXPECT_EQ(window.geometry(), QRect(100 + 1000 - 250, 40, 250, 700));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(NativeHelperWindows, GuideAndDebugWindowsTakeThePrimaryWorkArea)
{
    const PublishedWorkArea area(kWorkArea);
    ASSERT_TRUE(area.published());
    window.resize(50, 50);
    NativeHelper::placeTopLeft(&window);
    EXPECT_EQ(window.geometry(), QRect(100, 40, 50, 50));

    QRasterWindow guide;
    NativeHelper::coverWorkArea(&guide);
    EXPECT_EQ(guide.geometry(), kWorkArea);
    // No icon yet.
    EXPECT_EQ(NativeHelper::iconX(), -1);
    NativeHelper::forgetGuide();
    EXPECT_EQ(NativeHelper::iconX(), -1);
}

TEST(NativeHelperIconX, TheIconCentreFromTheGuideWindowsLeftEdge)
{
    // QRect's centre is the halved sum of its first and last pixel: (1500 + 1523) / 2 gives 1511,
    // less the guide's left edge at 100 is 1411. A width of 25 ends at 1524 and gives 1412.
    EXPECT_EQ(NativeHelper::iconXWithin(QRect(1500, 776, 24, 24), 100), 1411);
    EXPECT_EQ(NativeHelper::iconXWithin(QRect(1500, 776, 25, 24), 100), 1412);
    EXPECT_EQ(NativeHelper::iconXWithin(QRect(), 100), -1);
    // An empty rectangle still has a position, so without a check for emptiness it would give a
    // plausible x instead of -1.
    EXPECT_EQ(NativeHelper::iconXWithin(QRect(1500, 776, 0, 24), 0), -1);
    EXPECT_FALSE(NativeHelper::iconSuspect());
}

TEST_F(NativeHelperWindows, DescribesTheNativeFrameOfAWindow)
{
    EXPECT_EQ(NativeHelper::describeFrame(nullptr), QString());
    window.resize(321, 123);
    // No native window yet.
    EXPECT_EQ(NativeHelper::describeFrame(&window), QString());
    // Makes the native window without showing it, which is enough for the frame to be measured.
    window.create();
    EXPECT_EQ(NativeHelper::describeFrame(&window),
              QStringLiteral("outer 321, client 321, scene 321, short by 0"));
    for (const char* call : {"GetWindowRect", "GetClientRect"}) {
        SCOPED_TRACE(call);
        // Refuses only the next such call, so each of the two measurements fails in turn and the
        // description after the loop works again.
        sim::failNext(call, ERROR_ACCESS_DENIED);
        EXPECT_EQ(NativeHelper::describeFrame(&window), QString());
    }
    EXPECT_FALSE(NativeHelper::describeFrame(&window).isEmpty());
}

TEST_F(NativeHelperWindows, FromWindows10OnADialogIsFramelessTransparentAndOnTop)
{
    QQuickWindow dialog;
    NativeHelper::styleDialog(&dialog);
    EXPECT_EQ(dialog.flags(), Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.color(), QColor(Qt::transparent));

    NativeHelper::styleMenu(&window);
    EXPECT_EQ(NativeHelper::menuWindow(), &window);
    EXPECT_FALSE(NativeHelper::menuVisible());
    // A popup that is styled but not shown reports a null rectangle.
    EXPECT_EQ(NativeHelper::menuGeometry(), QRect());
}

// Nothing blends a see-through window onto a desktop without composition: a dialog made with
// an alpha channel there reached the screen as a black rectangle.
TEST(NativeHelperDialog, WithoutCompositionADialogIsMadeOpaque)
{
    runInFreshProcessOn("xcb", [] {
        TestDesktop desktop;
        desktop.setComposition(false);
        // Chosen before the dialog exists, as the format is fixed once the native window is made.
        chooseGraphics(QStringLiteral("hardware"));
        QQuickWindow dialog;
        NativeHelper::styleDialog(&dialog);
        EXPECT_EQ(dialog.flags(), Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        EXPECT_EQ(dialog.color().alpha(), 255);
        // The framing made the native window, with the format it keeps.
        ASSERT_NE(dialog.handle(), nullptr);
        EXPECT_FALSE(dialog.format().hasAlpha());
    });
}

TEST(NativeHelperDialog, BeforeWindows10ADialogHasATitleAndAWhiteBackground)
{
    runInFreshProcessOn("offscreen", [] {
        // Build 9600 is Windows 8.1, so the dialog gets a system title bar instead of the
        // frameless look.
        setBuild(9600);
        QQuickWindow dialog;
        NativeHelper::styleDialog(&dialog);
        EXPECT_EQ(dialog.flags(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                                      | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint
                                      | Qt::WindowCloseButtonHint);
        EXPECT_EQ(dialog.color(), QColor(Qt::white));
    });
}

TEST_F(NativeHelperWindows, EveryWindowFunctionIgnoresANullWindow)
{
    window.resize(300, 200);
    NativeHelper::styleMenu(&window);
    NativeHelper::showMenu(&window);
    ASSERT_TRUE(window.isVisible());
    const QRect placed = window.geometry();

    // From here on the null calls must leave the open popup registered, visible and in place,
    // which the checks after them confirm.
    NativeHelper::styleMenu(nullptr);
    NativeHelper::styleDialog(nullptr);
    NativeHelper::showWindow(nullptr); // would close the popup first
    NativeHelper::hideWindow(nullptr);
    NativeHelper::centerWindow(nullptr);
    NativeHelper::dragWindow(nullptr);
    // dragWindow accepts a plain QObject, so one that is no window has to be ignored just like
    // null.
    QObject notAWindow;
    NativeHelper::dragWindow(&notAWindow);
    NativeHelper::styleSetup(nullptr);
    NativeHelper::reshowSetup();
    NativeHelper::dockRight(nullptr);
    NativeHelper::coverWorkArea(nullptr);
    NativeHelper::placeTopLeft(nullptr);
    EXPECT_EQ(NativeHelper::describeFrame(nullptr), QString());
    EXPECT_EQ(NativeHelper::iconX(), -1);
    EXPECT_EQ(NativeHelper::menuWindow(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), placed);

    // Another window shown closes the popup.
    QRasterWindow other;
    NativeHelper::showWindow(&other);
    EXPECT_TRUE(other.isVisible());
    EXPECT_FALSE(window.isVisible());
    NativeHelper::hideWindow(&other);
    EXPECT_FALSE(other.isVisible());
}

} // namespace
} // namespace Vonari
