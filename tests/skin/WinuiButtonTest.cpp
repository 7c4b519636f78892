/*
 * Loads small QML pages in the winui skin, once in the light scheme and once in the dark, and
 * checks buttons, a tile and the mist behind them. Sizes and flags are read from the items, while
 * colours are read from grabs of the window and compared with the skin's roles blended over the
 * page's surface. Pointer steps run in order within a page, so a grab shows the state left by the
 * last move.
 */
#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// The Windows 11 button's sizes, and the footer button that is subtle without words.

namespace Vonari {
namespace WinuiButtonTest {
namespace {

// The parameter is true for the light scheme and false for the dark one.
class WinuiButtons : public testing::TestWithParam<bool> {};

TEST_P(WinuiButtons, AWordlessButtonIsSquareAndAWordedOneKeepsTheButtonHeight) {
  const bool light = GetParam();
  runOnWinui(light, [&](ComponentWindow &page) {
    // A load that reports an error ends the scenario here, before any item of the page is looked
    // up.
    ASSERT_EQ(page.load(pageFree(
                  "VoButton { objectName: 'wordless'; x: 10; y: 10; glyph: "
                  "'settings' }\n"
                  "VoButton { objectName: 'worded'; x: 10; y: 60; content: "
                  "'Apply'; glyph: 'settings' }\n"
                  "VoButton { objectName: 'short'; x: 10; y: 110; content: "
                  "'X' }\n")),
              QString());
    const QQuickItem *wordless = page.item("wordless");
    EXPECT_EQ(wordless->width(), 32);
    EXPECT_EQ(wordless->height(), 32);
    // The glyph sits in the middle of the square.
    const QQuickItem *content =
        qvariant_cast<QQuickItem *>(wordless->property("contentItem"));
    ASSERT_NE(content, nullptr);
    // 8 px on either side of a 16 px glyph make up the width of 32.
    EXPECT_EQ(content->x(), 8);
    EXPECT_EQ(content->width(), 16);

    // The type ramp's fixed line height would make a worded button 33 px high.
    const QQuickItem *worded = page.item("worded");
    EXPECT_EQ(worded->height(), 32);
    EXPECT_GT(worded->width(), worded->height());
    // No minimum width: a one-letter button is its text and margins, at least
    // square.
    EXPECT_EQ(page.item("short")->height(), 32);
    EXPECT_LT(page.item("short")->width(), 64);
    EXPECT_GE(page.item("short")->width(), 32);
  });
}

TEST_P(WinuiButtons, AWordlessSmallButtonHasNoFaceUntilHovered) {
  const bool light = GetParam();
  runOnWinui(light, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(
                  "VoSmallBtn { objectName: 'wordless'; x: 20; y: 20; glyph: "
                  "'exit'; a11yName: 'Quit' }\n"
                  "VoSmallBtn { objectName: 'worded'; x: 20; y: 80; glyph: "
                  "'settings'; content: 'Settings' }\n")),
              QString());
    QQuickItem *wordless = page.item("wordless");
    EXPECT_TRUE(wordless->property("flat").toBool());
    EXPECT_FALSE(page.item("worded")->property("flat").toBool());
    EXPECT_EQ(wordless->width(), 32);
    EXPECT_EQ(wordless->height(), 32);

    const QColor surface = roleColour(page, "surface");
    // Left of the glyph, inside the face; and the face's top edge.
    const QPoint inside = wordless->mapToScene(QPointF(3, 16)).toPoint();
    const QPoint edge = wordless->mapToScene(QPointF(16, 0)).toPoint();
    // Taken before the pointer moves, so it shows the button at rest, where both points must match
    // the page.
    QImage grab = page.grab();
    EXPECT_TRUE(nearColour(grab.pixelColor(inside), surface));
    EXPECT_TRUE(nearColour(grab.pixelColor(edge), surface));

    QTest::mouseMove(page.window(), inside);
    // The role colour may be translucent, while a grab holds the blended result, so the expected
    // colour is laid over the surface first.
    const QColor hover = over(roleColour(page, "subtleHover"), surface);
    EXPECT_TRUE(nearColour(settledPixel(page, inside, hover), hover));
    // A new grab is needed after the hover; the earlier one still holds the resting state.
    grab = page.grab();
    EXPECT_TRUE(nearColour(grab.pixelColor(edge), hover));

    // A worded one is a standard button with its fill at rest.
    const QQuickItem *worded = page.item("worded");
    // The pointer is still on the wordless button in this grab, so the worded one is seen at rest.
    const QPoint wordedInside = worded->mapToScene(QPointF(3, 16)).toPoint();
    const QColor fill = over(roleColour(page, "fill"), surface);
    EXPECT_TRUE(nearColour(grab.pixelColor(wordedInside), fill));
  });
}

TEST_P(WinuiButtons, ARightClickNeitherClicksAButtonNorChoosesATile) {
  const bool light = GetParam();
  runOnWinui(light, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(
                  "VoButton { objectName: 'button'; x: 20; y: 20; content: "
                  "'Quit' }\n"
                  "VoTile { objectName: 'tile'; x: 20; y: 80; width: 80 }\n")),
              QString());
    for (const char *name : {"button", "tile"}) {
      SCOPED_TRACE(name);
      QQuickItem *control = page.item(name);
      // The signal is named by its text because QQuickItem, the type at hand, declares no clicked
      // signal to point to.
      QSignalSpy clicked(control, SIGNAL(clicked()));
      // The tile is given no height here, so the point lies a fixed 10 px down instead of at half
      // the height; for the 80 px wide tile it is (40, 10).
      const QPoint middle =
          control->mapToScene(QPointF(control->width() / 2, 10)).toPoint();
      QTest::mouseClick(page.window(), Qt::RightButton, {}, middle);
      EXPECT_EQ(clicked.count(), 0);
      // The left click at the same point proves that the right click did reach the control;
      // without it, a count of 0 could just mean a miss.
      QTest::mouseClick(page.window(), Qt::LeftButton, {}, middle);
      EXPECT_EQ(clicked.count(), 1);
    }
  });
}

TEST_P(WinuiButtons, TheMistIsARoundedRectangleThatLightsUnderThePointer) {
  const bool light = GetParam();
  runOnWinui(light, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(
                  "Item { x: 20; y: 20; width: 60; height: 30\n"
                  "  VoMist { objectName: 'rest' } }\n"
                  "Item { x: 20; y: 80; width: 60; height: 30\n"
                  "  VoMist { objectName: 'lit'; hover: true } }\n")),
              QString());
    const QColor surface = roleColour(page, "surface");
    const QImage grab = page.grab();
    // The hovered look comes from the hover property set in the QML, as no pointer moves in this
    // test. One grab therefore serves both rows.
    const struct {
      const char *name;
      const char *fill;
      const char *edge;
    } mists[] = {{"rest", "fill", "mistBorder"},
                 {"lit", "fillHover", "mistBorderHover"}};
    for (const auto &mist : mists) {
      SCOPED_TRACE(mist.name);
      const QRect box = sceneBox(page.item(mist.name));
      // The QML gives the mist no size of its own, so it has to take the 60 by 30 of the item
      // around it.
      EXPECT_EQ(box.size(), QSize(60, 30));
      const QColor fill = over(roleColour(page, mist.fill), surface);
      EXPECT_TRUE(nearColour(grab.pixelColor(box.center()), fill));
      // The edge is expected as its role over the page's surface, with no fill beneath it.
      EXPECT_TRUE(nearColour(grab.pixelColor(box.center().x(), box.top()),
                             over(roleColour(page, mist.edge), surface)));
      // Rounded: the very corner is the page's.
      EXPECT_TRUE(nearColour(grab.pixelColor(box.topLeft()), surface));
    }
  });
}

// Runs each test above twice, once per scheme, with schemeName supplying the suffix.
INSTANTIATE_TEST_SUITE_P(Winui, WinuiButtons, testing::Bool(), schemeName);

} // namespace
} // namespace WinuiButtonTest
} // namespace Vonari
