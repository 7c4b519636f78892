/*
 * Sends wheel events to a Flickable that a VoHook is attached to, and compares the content
 * position with a table. One page in a fresh process serves all rows, so the loop resets size,
 * position and the scrolling flag before each event.
 */
#include "ComponentPage.h"

#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWheelEvent>

#include <gtest/gtest.h>

// Line-based wheel scrolling of a Flickable, from a table of wheel events.

namespace Vonari {
namespace {

// Angles count 120 to a notch, and negative deltas move the content position forward. One notch is
// 60 pixels, so ClampedAtTheBottom goes from 180 towards 300 and stops at 300 - 100 = 200. Pixel
// deltas apply one to one, but only when there is no angle.
struct WheelCase {
  const char *name;
  int contentWidth;
  int contentHeight;
  QPointF start;
  QPoint angle;
  QPoint pixels;
  QPointF expected;
};

// The view is 200 by 100.
const WheelCase kWheelCases[] = {
    {"ShortContentStays", 200, 80, {0, 0}, {0, -120}, {}, {0, 0}},
    {"OneNotchIsThreeLines", 200, 300, {0, 0}, {0, -120}, {}, {0, 60}},
    {"NotchUpAtTheTopStays", 200, 300, {0, 0}, {0, 120}, {}, {0, 0}},
    {"NotchUpScrollsBack", 200, 300, {0, 100}, {0, 120}, {}, {0, 40}},
    {"ClampedAtTheBottom", 200, 300, {0, 180}, {0, -240}, {}, {0, 200}},
    {"PixelsWithoutAngle", 200, 300, {0, 10}, {}, {0, -25}, {0, 35}},
    {"AngleBeforePixels", 200, 300, {0, 0}, {0, -120}, {0, -7}, {0, 60}},
    {"PixelsAcross", 400, 300, {10, 0}, {}, {-30, 0}, {40, 0}},
    {"ClampedAtTheRight", 400, 300, {190, 0}, {}, {-30, 0}, {200, 0}},
    {"ClampedAtTheLeft", 400, 300, {10, 0}, {}, {30, 0}, {0, 0}},
    {"NarrowContentStaysAcross", 150, 300, {0, 0}, {}, {-30, 0}, {0, 0}},
};

TEST(ComponentHook, WheelEventsScrollByLinesAndPixelsWithinTheBounds) {
  runInFreshProcessOn("xcb", [] {
    ComponentWindow page(QStringLiteral("mac"), false);
    ASSERT_EQ(page.load(pageFree(
                  "Flickable { id: view; objectName: 'view'; width: 200; "
                  "height: 100; property bool scrolling: false\n"
                  "  Item { width: view.contentWidth; height: "
                  "view.contentHeight } }\n"
                  "VoHook { hook: view }\n",
                  240, 160)),
              QString());
    // The expected 60 pixels a notch hold only for three lines of 20.
    ASSERT_EQ(QGuiApplication::styleHints()->wheelScrollLines(), 3);
    QQuickItem *view = page.item("view");
    // A plain Flickable has other defaults for these three, so the values show that the hook set
    // them.
    EXPECT_FALSE(view->property("interactive").toBool());
    EXPECT_TRUE(view->property("pixelAligned").toBool());
    EXPECT_EQ(view->property("boundsBehavior").toInt(), 0); // StopAtBounds

    const QPointF inside(100, 50);
    for (const WheelCase &c : kWheelCases) {
      SCOPED_TRACE(c.name);
      // Size goes before position, because a Flickable may pull its position back into bounds when
      // its content is resized.
      view->setProperty("contentWidth", c.contentWidth);
      view->setProperty("contentHeight", c.contentHeight);
      view->setProperty("contentX", c.start.x());
      view->setProperty("contentY", c.start.y());
      view->setProperty("scrolling", false);
      // The constructor takes pixels before angle, the reverse of WheelCase; both are QPoint, so a
      // swap would still compile.
      QWheelEvent wheel(inside, page.window()->mapToGlobal(inside), c.pixels,
                        c.angle, Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(page.window(), &wheel);
      // Expected even in rows where the position stays put, such as ShortContentStays.
      EXPECT_TRUE(view->property("scrolling").toBool());
      EXPECT_EQ(view->property("contentX").toReal(), c.expected.x());
      EXPECT_EQ(view->property("contentY").toReal(), c.expected.y());
    }
  });
}

} // namespace
} // namespace Vonari
