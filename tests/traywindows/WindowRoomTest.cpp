#include "WindowsTray.h"

#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QObject>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>

#include <gtest/gtest.h>

// The room a window may take and its placement, on the test display without a window manager,
// where the available geometry is the whole screen.

namespace Vonari {
namespace {

const QRect kPrimaryScreen(0, 0, 1280, 800);
// Somewhere the placement did not put the window, to see whether the next one moves it.
const QRect kElsewhere(500, 300, 210, 110);

bool runXpropFor(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

class WindowRoomTest : public WindowsTrayTest
{
protected:
    // Places the window, then reports whether the placement moved it from elsewhere.
    bool placedAgain(QWindow& window, const QRect& rect)
    {
        window.setGeometry(kElsewhere);
        tray.placeWindow(&window, rect.x(), rect.y(), rect.width(), rect.height());
        return window.geometry() == rect;
    }
};

TEST_F(WindowRoomTest, OneRectangleIsPutAtMostTwiceUntilTheRectangleChanges)
{
    QRasterWindow window;
    const QRect rect(40, 60, 320, 240);
    EXPECT_TRUE(placedAgain(window, rect));
    EXPECT_TRUE(placedAgain(window, rect));
    EXPECT_FALSE(placedAgain(window, rect)) << "a third time in a row is refused";
    EXPECT_FALSE(placedAgain(window, rect));
    EXPECT_EQ(window.property("voPutRect").toRect(), rect);
    EXPECT_EQ(window.property("voPutScale").toDouble(), window.devicePixelRatio());
    EXPECT_EQ(window.property("voPutTries").toInt(), 2);

    const QRect moved = rect.translated(10, 0);
    EXPECT_TRUE(placedAgain(window, moved));
    EXPECT_TRUE(placedAgain(window, moved));
    EXPECT_FALSE(placedAgain(window, moved));
    EXPECT_TRUE(placedAgain(window, rect)) << "the old rectangle counts afresh";
}

TEST_F(WindowRoomTest, AnEmptySizeOrANonWindowIsNotPlaced)
{
    QRasterWindow window;
    window.setGeometry(kElsewhere);
    tray.placeWindow(&window, 10, 10, 0, 200);
    tray.placeWindow(&window, 10, 10, 200, 0);
    tray.placeWindow(&window, 10, 10, -5, 200);
    EXPECT_EQ(window.geometry(), kElsewhere);
    EXPECT_FALSE(window.property("voPutRect").isValid());
    QObject notAWindow;
    tray.placeWindow(&notAWindow, 10, 10, 200, 200);
    EXPECT_TRUE(notAWindow.dynamicPropertyNames().isEmpty());
}

TEST_F(WindowRoomTest, APlacementAtAnotherScaleCountsAfresh)
{
    // This display cannot change a window's density while it runs, so the window is given the
    // record of placements made at another one, as a window moved from a denser screen has.
    QRasterWindow window;
    const QRect rect(20, 30, 200, 100);
    const double ratio = window.devicePixelRatio();
    const struct
    {
        const char* name;
        double earlierScale;
        bool placed;
    } rows[] = {
        {"at twice the density", ratio * 2, true},
        {"at a quarter more", ratio * 1.25, true},
        {"at the same density, read with rounding", ratio * (1 + 1e-15), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window.setProperty("voPutRect", rect);
        window.setProperty("voPutScale", row.earlierScale);
        window.setProperty("voPutTries", 2);
        EXPECT_EQ(placedAgain(window, rect), row.placed);
        if (row.placed) {
            EXPECT_EQ(window.property("voPutScale").toDouble(), ratio);
            EXPECT_EQ(window.property("voPutTries").toInt(), 1);
        }
    }
}

TEST_F(WindowRoomTest, TheRoomIsTheWorkAreaLessTheFrameAndTheEdge)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), kPrimaryScreen);
    EXPECT_EQ(tray.roomFor(nullptr, 12), kPrimaryScreen.adjusted(12, 12, -12, -12));
    QObject notAWindow;
    EXPECT_EQ(tray.roomFor(&notAWindow, 0), kPrimaryScreen);

    // A frame as a window manager announces it: left, right, top, bottom.
    ASSERT_TRUE(runXpropFor({QStringLiteral("-root"), QStringLiteral("-f"),
                             QStringLiteral("_NET_SUPPORTED"), QStringLiteral("32a"),
                             QStringLiteral("-set"), QStringLiteral("_NET_SUPPORTED"),
                             QStringLiteral("_NET_FRAME_EXTENTS")}));
    QRasterWindow window;
    window.create();
    ASSERT_TRUE(runXpropFor({QStringLiteral("-id"), QString::number(window.winId()),
                             QStringLiteral("-f"), QStringLiteral("_NET_FRAME_EXTENTS"),
                             QStringLiteral("32c"), QStringLiteral("-set"),
                             QStringLiteral("_NET_FRAME_EXTENTS"), QStringLiteral("3, 5, 30, 7")}));
    const bool framed = serveUntil([&window] { return window.frameMargins() == QMargins(3, 30, 5, 7); });
    runXpropFor({QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_SUPPORTED")});
    ASSERT_TRUE(framed) << "margins read: " << window.frameMargins().left() << ' '
                        << window.frameMargins().top();
    EXPECT_EQ(tray.roomFor(&window, 10), kPrimaryScreen.adjusted(13, 40, -15, -17));
    // An edge past half the work area leaves no room: the frame alone is taken off.
    EXPECT_EQ(tray.roomFor(&window, 400), kPrimaryScreen.adjusted(3, 30, -5, -7));
    EXPECT_EQ(tray.roomFor(&window, 641), kPrimaryScreen.adjusted(3, 30, -5, -7));
}

TEST_F(WindowRoomTest, AWindowWithoutItsNativeCounterpartGetsOne)
{
    QRasterWindow window;
    ASSERT_EQ(window.handle(), nullptr);
    EXPECT_EQ(tray.roomFor(&window, 4), kPrimaryScreen.adjusted(4, 4, -4, -4));
    EXPECT_NE(window.handle(), nullptr);
}

} // namespace
} // namespace Vonari
