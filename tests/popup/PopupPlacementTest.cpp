/*
 * Checks where the popup goes, given a screen, a work area, a taskbar edge, an icon, a gap and a
 * size, and how that edge, the taskbar's strip and the work area are themselves worked out. Tables
 * of numbers, mainly for a 1920x1080 screen with a 48 pixel taskbar, are fed to free functions
 * that need no window. The edge follows from the work area's insets where these tell, else from
 * the shell, whose answer the tests set through the simulator. That answer is shared by the whole
 * test program, so the tests that set it use a fixture that resets it.
 */
#include "popup/PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <shellapi.h>
#include <sim/Machine.h>
#include <sim/Taskbar.h>
#include <winerror.h>

namespace Vonari {
namespace {

const QRect kScreen(0, 0, 1920, 1080);
const QSize kMenu(360, 480);

struct PlacementCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores, without spaces.
    const char* name;
    QRect screen;
    QRect available;
    int edge;
    QRect icon;
    int gap;
    QSize size;
    QRect expected;
    // True when the popup lines up with the icon. The result then carries the icon's rectangle,
    // otherwise a null one.
    bool anchored;
};

// With a bottom taskbar and no icon the popup takes the bottom right corner, the gap kept on both
// sides: x = 1920 - 360 - 8 = 1552 and y = 1032 - 480 - 8 = 544, or 1545 and 537 with a gap of 15.
// In the fallback rows just the size of the available area counts: a height of 1032 under a top
// taskbar leaves 48 above, so y = 48 + 8 = 56.
const PlacementCase kPlacements[] = {
    // x = min(1920 - 360 - 8, 1724 - 360), y = 1032 - 480 - 8.
    {"BottomIconOnTheTaskbar", kScreen, QRect(0, 0, 1920, 1032), Qt::BottomEdge,
     QRect(1700, 1040, 24, 24), 8, kMenu, QRect(1364, 544, 360, 480), true},
    {"BottomWithoutIcon", kScreen, QRect(0, 0, 1920, 1032), Qt::BottomEdge, QRect(), 8, kMenu,
     QRect(1552, 544, 360, 480), false},
    {"Top", kScreen, QRect(0, 48, 1920, 1032), Qt::TopEdge, QRect(1700, 12, 24, 24), 8, kMenu,
     QRect(1364, 56, 360, 480), true},
    // Bottom no lower than the icon's: min(1080 - 480 - 8, 624 - 480).
    {"Left", kScreen, QRect(48, 0, 1872, 1080), Qt::LeftEdge, QRect(12, 600, 24, 24), 8, kMenu,
     QRect(56, 144, 360, 480), true},
    {"Right", kScreen, QRect(0, 0, 1872, 1080), Qt::RightEdge, QRect(1884, 600, 24, 24), 8,
     kMenu, QRect(1504, 144, 360, 480), true},
    {"RightWithoutIcon", kScreen, QRect(0, 0, 1872, 1080), Qt::RightEdge, QRect(), 8, kMenu,
     QRect(1504, 592, 360, 480), false},
    {"WindowsTenHasNoGap", kScreen, QRect(0, 0, 1920, 1032), Qt::BottomEdge, QRect(), 0, kMenu,
     QRect(1560, 552, 360, 480), false},
    {"BeforeWindowsTen", kScreen, QRect(0, 0, 1920, 1032), Qt::BottomEdge, QRect(), 15, kMenu,
     QRect(1545, 537, 360, 480), false},
    // The icon sits in the overflow flyout above the taskbar: the corner is used.
    {"IconInTheOverflow", kScreen, QRect(0, 0, 1920, 1032), Qt::BottomEdge,
     QRect(1500, 900, 24, 24), 8, kMenu, QRect(1552, 544, 360, 480), false},
    // A taskbar that hides itself leaves no strip: the icon is always used.
    {"SelfHidingTaskbar", kScreen, kScreen, Qt::BottomEdge, QRect(1700, 1056, 24, 24), 8, kMenu,
     QRect(1364, 592, 360, 480), true},
    // Available geometry on another screen: the work area stands away from the stored edge.
    {"FallbackTop", kScreen, QRect(1920, 0, 1920, 1032), Qt::TopEdge, QRect(1700, 12, 24, 24), 8,
     kMenu, QRect(1364, 56, 360, 480), true},
    {"FallbackLeft", kScreen, QRect(1920, 0, 1872, 1080), Qt::LeftEdge, QRect(12, 600, 24, 24),
     8, kMenu, QRect(56, 144, 360, 480), true},
    {"FallbackBottom", kScreen, QRect(-1920, 0, 1920, 1032), Qt::BottomEdge,
     QRect(1700, 1040, 24, 24), 8, kMenu, QRect(1364, 544, 360, 480), true},
    {"FallbackWithoutAvailableSize", kScreen, QRect(), Qt::BottomEdge, QRect(), 8, kMenu,
     QRect(1552, 592, 360, 480), false},
    // Kept in the work area: an icon at the far left, and a popup taller than the room.
    {"ClampedLeft", kScreen, QRect(0, 0, 1920, 1032), Qt::BottomEdge, QRect(10, 1040, 24, 24), 8,
     kMenu, QRect(0, 544, 360, 480), true},
    {"ClampedTop", kScreen, QRect(0, 0, 1920, 1032), Qt::BottomEdge, QRect(), 8,
     QSize(360, 1200), QRect(1552, 0, 360, 1200), false},
    // A second screen to the right of the first.
    {"SecondScreen", QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 760), Qt::BottomEdge,
     QRect(3100, 770, 24, 24), 8, kMenu, QRect(2764, 272, 360, 480), true},
};

class PopupPlacementTest : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(PopupPlacementTest, PlacesAgainstTheTaskbarAndTheIcon)
{
    const PlacementCase& c = GetParam();
    const PopupPlacement placement =
        placePopup(c.screen, c.available, c.edge, c.icon, c.gap, c.size);
    EXPECT_EQ(placement.geometry, c.expected);
    EXPECT_EQ(placement.icon, c.anchored ? c.icon : QRect());
    // A popup taller than the screen cannot fit in the work area, so the row of height 1200 is let
    // off here; its expected rectangle still pins the top at 0.
    EXPECT_TRUE(placement.work.contains(placement.geometry) || c.size.height() > 1080);
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupPlacementTest, testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PopupPlacement, TheFallbackWorkAreaStandsAwayFromTheEdge)
{
    // Starts at x = 1920, one pixel past the last column of kScreen, so no part of it lies on that
    // screen and just its size can be used.
    const QRect offScreen(1920, 0, 1800, 1000);
    // The room left over goes to the taskbar's side: 1080 - 1000 = 80 above for a top edge, 1920 -
    // 1800 = 120 at the left for a left edge. For a right or bottom edge the area starts at the
    // screen's origin, which leaves that room at the far side.
    EXPECT_EQ(workAreaWithin(kScreen, offScreen, Qt::TopEdge), QRect(0, 80, 1800, 1000));
    EXPECT_EQ(workAreaWithin(kScreen, offScreen, Qt::LeftEdge), QRect(120, 0, 1800, 1000));
    EXPECT_EQ(workAreaWithin(kScreen, offScreen, Qt::RightEdge), QRect(0, 0, 1800, 1000));
    EXPECT_EQ(workAreaWithin(kScreen, offScreen, Qt::BottomEdge), QRect(0, 0, 1800, 1000));
    // Larger than the screen: the screen's size.
    EXPECT_EQ(workAreaWithin(kScreen, QRect(0, 0, 2560, 1440), Qt::TopEdge), kScreen);
    const QRect own(0, 0, 1920, 1032);
    // An area that lies on the screen comes back unchanged, even though its 48 free pixels are at
    // the bottom and the edge passed in is the top.
    EXPECT_EQ(workAreaWithin(kScreen, own, Qt::TopEdge), own);
}

// The strip runs the full length of its edge and is as thick as the inset there, 48 in these
// cases. A work area equal to the screen gives an empty strip.
TEST(PopupPlacement, TheTaskbarStripLiesBetweenScreenAndWorkArea)
{
    EXPECT_EQ(taskbarRect(kScreen, QRect(0, 48, 1920, 1032), Qt::TopEdge), QRect(0, 0, 1920, 48));
    EXPECT_EQ(taskbarRect(kScreen, QRect(48, 0, 1872, 1080), Qt::LeftEdge),
              QRect(0, 0, 48, 1080));
    EXPECT_EQ(taskbarRect(kScreen, QRect(0, 0, 1872, 1080), Qt::RightEdge),
              QRect(1872, 0, 48, 1080));
    EXPECT_EQ(taskbarRect(kScreen, QRect(0, 0, 1920, 1032), Qt::BottomEdge),
              QRect(0, 1032, 1920, 48));
    EXPECT_TRUE(taskbarRect(kScreen, kScreen, Qt::BottomEdge).isEmpty());
}

TEST(PopupPlacement, TheGapFollowsTheWindowsBuild)
{
    // Pairs on both sides of each step, 10239 and 10240, then 21999 and 22000. A build of 0 falls
    // in the lowest range and gets 15.
    const struct
    {
        uint32_t build;
        int gap;
    } cases[] = {{0, 15}, {10239, 15}, {10240, 0}, {21999, 0}, {22000, 8}, {22631, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(popupGap(c.build), c.gap) << "build " << c.build;
}

class TaskbarEdgeTest : public testing::Test
{
protected:
    void TearDown() override { sim::resetTaskbar(); }
};

TEST_F(TaskbarEdgeTest, TheShellsEdgeIsReadWithBottomForAnythingElse)
{
    // The ABE_ values run from 0 to 3, so 7 is an answer outside them.
    const struct
    {
        UINT shell;
        int edge;
    } cases[] = {{ABE_LEFT, Qt::LeftEdge},
                 {ABE_TOP, Qt::TopEdge},
                 {ABE_RIGHT, Qt::RightEdge},
                 {ABE_BOTTOM, Qt::BottomEdge},
                 {7, Qt::BottomEdge}};
    for (const auto& c : cases) {
        sim::setTaskbarEdge(c.shell);
        EXPECT_EQ(taskbarEdge(), c.edge) << "shell edge " << c.shell;
    }
    // The top differs from the fallback, so the failure shows. It strikes one call: the next asks
    // the shell again and gets the top, which means a failed answer must not be remembered.
    sim::setTaskbarEdge(ABE_TOP);
    sim::failNext("SHAppBarMessage", ERROR_ACCESS_DENIED);
    EXPECT_EQ(taskbarEdge(), Qt::BottomEdge);
    EXPECT_EQ(taskbarEdge(), Qt::TopEdge);
}

TEST_F(TaskbarEdgeTest, TheLargestInsetNamesTheEdgeElseTheShellIsAsked)
{
    sim::setTaskbarEdge(ABE_LEFT);
    // An inset is the distance between a side of the screen and the same side of the available
    // area: (40, 40, 1880, 1040) leaves 40 at the top and left, 0 at the right and bottom. Equal
    // largest insets are settled in the order bottom, top, left, right.
    const struct
    {
        const char* name;
        QRect available;
        int edge;
    } cases[] = {
        {"bottom", QRect(0, 0, 1920, 1032), Qt::BottomEdge},
        {"top", QRect(0, 48, 1920, 1032), Qt::TopEdge},
        {"left", QRect(48, 0, 1872, 1080), Qt::LeftEdge},
        {"right", QRect(0, 0, 1872, 1080), Qt::RightEdge},
        {"all four alike: bottom first", QRect(40, 40, 1840, 1000), Qt::BottomEdge},
        {"top and left alike: top first", QRect(40, 40, 1880, 1040), Qt::TopEdge},
        {"left and right alike: left first", QRect(40, 0, 1840, 1080), Qt::LeftEdge},
        {"no inset: the shell's", kScreen, Qt::LeftEdge},
        {"empty: the shell's", QRect(), Qt::LeftEdge},
        {"off the screen: the shell's", QRect(1920, 0, 1920, 1032), Qt::LeftEdge},
    };
    for (const auto& c : cases)
        EXPECT_EQ(taskbarEdgeWithin(kScreen, c.available), c.edge) << c.name;
}

TEST_F(TaskbarEdgeTest, ANullScreenHasTheShellsEdgeAndNoWorkArea)
{
    // Right is not the bottom fallback, so the result proves that the shell was asked.
    sim::setTaskbarEdge(ABE_RIGHT);
    EXPECT_EQ(taskbarEdgeOf(nullptr), Qt::RightEdge);
    EXPECT_TRUE(workAreaOf(nullptr).isNull());
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(workAreaOf(screen), screen->availableGeometry());
}

} // namespace
} // namespace Vonari
