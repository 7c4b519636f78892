/*
 * Renders small pages of skin components in each page look and checks single pixels of the grabbed
 * window against colours computed from the skin's roles. A role's colour is laid over the surface
 * before it is compared, because the grab holds only the finished mix. Positions come from an
 * item's place in the scene or, where the page fixes them, from plain numbers. The tile test
 * changes state as it goes and waits for its pixel to settle, while the rule and ring tests read
 * one grab of a page at rest. The mac label test takes its background from the picture itself
 * instead of from a role.
 */
#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <cmath>

// The components' drawings at known places: rules, tile fills and focus rings.

namespace Vonari {
namespace {

// Gives the item's top-left corner in scene coordinates, rounded to whole numbers. The tests use
// it directly as a position in a grab, which takes one scene unit to be one image pixel.
QPoint placeOf(const QQuickItem *item) {
  return item->mapToScene(QPointF(0, 0)).toPoint();
}

class ComponentPixels : public testing::TestWithParam<PageLook> {};

TEST_P(ComponentPixels,
       RulesAreOnePixelOfDividerOnlyWhereTheLanguageDrawsThem) {
  const PageLook &look = GetParam();
  runOnPage(look, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageInColumn("Item { implicitHeight: 10 }\n"
                                     "VoSep { objectName: 'sep' }\n"
                                     "Item { implicitHeight: 10 }\n"
                                     "VoHeader { objectName: 'header' }\n"
                                     "VoFooter { objectName: 'footer' }\n")),
              QString());
    const bool mac = QLatin1String(look.language) == QLatin1String("mac");
    const QColor surface = roleColour(page, "surface");
    const QColor rule = over(roleColour(page, "divider"), surface);
    const int inset = metricOf(page, "pageInset");
    const int width = page.window()->width();
    // One grab serves all the rule checks below, since nothing on the page changes after it has
    // loaded.
    const QImage grab = page.grab();

    const QQuickItem *sep = page.item("sep");
    EXPECT_EQ(sep->isVisible(), mac);
    if (mac) {
      const int y = placeOf(sep).y();
      EXPECT_EQ(sep->height(), 1);
      // These four probes pin both ends of the rule: its first and last pixels, and the ones just
      // beyond them. With an inset of 14 in a window 320 wide, columns 14 and 305 must be rule and
      // columns 13 and 306 surface.
      EXPECT_TRUE(nearColour(grab.pixelColor(inset, y), rule));
      EXPECT_TRUE(nearColour(grab.pixelColor(width - inset - 1, y), rule));
      EXPECT_TRUE(nearColour(grab.pixelColor(inset - 1, y), surface));
      EXPECT_TRUE(nearColour(grab.pixelColor(width - inset, y), surface));
      // A rule two pixels thick would pass the probes above and fail on this row.
      EXPECT_TRUE(nearColour(grab.pixelColor(inset, y + 1), surface));
    }

    const int headerTop = placeOf(page.item("header")).y();
    // The header's own top row carries a rule in mac only. The pixel left of the inset and the row
    // below must be plain surface in both cases, so those two checks need no choice.
    EXPECT_TRUE(
        nearColour(grab.pixelColor(inset, headerTop), mac ? rule : surface));
    EXPECT_TRUE(nearColour(grab.pixelColor(inset - 1, headerTop), surface));
    EXPECT_TRUE(nearColour(grab.pixelColor(inset, headerTop + 1), surface));

    // The base footer's rule runs across the whole width, and not at all in
    // mac.
    const int footerTop = placeOf(page.item("footer")).y();
    // Columns 0 and width - 1 are the outermost pixels, so a rule that kept the page inset would
    // fail here.
    EXPECT_TRUE(
        nearColour(grab.pixelColor(0, footerTop), mac ? surface : rule));
    EXPECT_TRUE(nearColour(grab.pixelColor(width - 1, footerTop),
                           mac ? surface : rule));
  });
}

TEST_P(ComponentPixels, ATileFillsForPointerPressAndCheckAndInksItsContents) {
  const PageLook &look = GetParam();
  runOnPage(look, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(
                  "VoTile { objectName: 'tile'; x: 20; y: 20; width: 100 }\n")),
              QString());
    QQuickItem *tile = page.item("tile");
    EXPECT_EQ(tile->height(), metricOf(page, "choiceHeight"));
    // The tile is 100 wide, so 50 is its middle column. The point serves both as the colour probe
    // and as the pointer's target; the tile is given no contents that could cover its fill there.
    const QPoint middle = placeOf(tile) + QPoint(50, int(tile->height()) / 2);
    const QPoint outside(5, 5);
    const QColor surface = roleColour(page, "surface");
    QQuickWindow *window = page.window();

    // The expected colour goes in twice: settledPixel gets it as the target, and the colour it
    // returns is compared once more, so the verdict rests on what was really read.
    EXPECT_TRUE(nearColour(
        settledPixel(page, middle, over(roleColour(page, "fill"), surface)),
        over(roleColour(page, "fill"), surface)));
    // The steps build on each other: the pointer enters and shows the hover fill, then presses at
    // the same point and shows the pressed fill.
    QTest::mouseMove(window, middle);
    const QColor hover = over(roleColour(page, "fillHover"), surface);
    EXPECT_TRUE(nearColour(settledPixel(page, middle, hover), hover));
    QTest::mousePress(window, Qt::LeftButton, {}, middle);
    const QColor pressed = over(roleColour(page, "fillPressed"), surface);
    EXPECT_TRUE(nearColour(settledPixel(page, middle, pressed), pressed));
    QTest::mouseRelease(window, Qt::LeftButton, {}, middle);
    // The pointer has to leave before the checked state is probed, or the hover state would still
    // apply where the plain accent is expected.
    QTest::mouseMove(window, outside);
    // The control never checks itself: the model does.
    EXPECT_FALSE(tile->property("checked").toBool());
    // Comparing rgba() looks at the 8-bit channels with alpha. Comparing the QColors themselves
    // would also compare how each one is specified, which makes no difference to what is drawn.
    EXPECT_EQ(tile->property("ink").value<QColor>().rgba(),
              roleColour(page, "text").rgba());
    EXPECT_EQ(tile->property("inkQuiet").value<QColor>().rgba(),
              roleColour(page, "textSecondary").rgba());

    // The test plays the model's part here and checks the tile from outside.
    tile->setProperty("checked", true);
    const QColor accent = over(roleColour(page, "accent"), surface);
    EXPECT_TRUE(nearColour(settledPixel(page, middle, accent), accent));
    EXPECT_EQ(tile->property("ink").value<QColor>().rgba(),
              roleColour(page, "textOnAccent").rgba());
    // The Windows 11 tile's quiet ink stays quieter than its text on the
    // accent.
    const bool winui = QLatin1String(look.language) == QLatin1String("winui");
    EXPECT_EQ(tile->property("inkQuiet").value<QColor>().rgba(),
              roleColour(page, winui ? "textOnAccentSecondary" : "textOnAccent")
                  .rgba());

    // A disabled Windows 11 tile keeps its accent's disabled ink.
    tile->setEnabled(false);
    // The tile is still checked when it is disabled, which is why winui expects an ink meant for
    // the accent and mac the general disabled ink. Ink and quiet ink become the same colour in
    // this state.
    const char *disabledInk = winui ? "textOnAccentDisabled" : "textDisabled";
    EXPECT_EQ(tile->property("ink").value<QColor>().rgba(),
              roleColour(page, disabledInk).rgba());
    EXPECT_EQ(tile->property("inkQuiet").value<QColor>().rgba(),
              roleColour(page, disabledInk).rgba());
  });
}

TEST_P(ComponentPixels, AFocusedFaceHasItsRingsThreeAndOnePixelsOut) {
  const PageLook &look = GetParam();
  runOnPage(look, [&](ComponentWindow &page) {
    ASSERT_EQ(
        page.load(pageFree("VoFace { x: 40; y: 40; width: 80; height: 30; "
                           "focused: true }\n")),
        QString());
    const QColor surface = roleColour(page, "surface");
    const QColor outer = over(roleColour(page, "focusOuter"), surface);
    const QColor inner = over(roleColour(page, "focusInner"), surface);
    // The face covers x 40 to 119 and y 40 to 69, so column 80 and row 55 cross its edges far from
    // the corners. Going up from the face, row 39 is the inner ring, rows 38 and 37 are the outer
    // one and row 36 is surface again; on the right the same order runs from column 120 to 123.
    const QImage grab = page.grab();
    EXPECT_TRUE(nearColour(grab.pixelColor(80, 36), surface));
    EXPECT_TRUE(nearColour(grab.pixelColor(80, 37), outer));
    EXPECT_TRUE(nearColour(grab.pixelColor(80, 38), outer));
    EXPECT_TRUE(nearColour(grab.pixelColor(80, 39), inner));
    EXPECT_TRUE(nearColour(grab.pixelColor(36, 55), surface));
    EXPECT_TRUE(nearColour(grab.pixelColor(37, 55), outer));
    EXPECT_TRUE(nearColour(grab.pixelColor(39, 55), inner));
    EXPECT_TRUE(nearColour(grab.pixelColor(120, 55), inner));
    EXPECT_TRUE(nearColour(grab.pixelColor(122, 55), outer));
    EXPECT_TRUE(nearColour(grab.pixelColor(123, 55), surface));
  });
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentPixels,
                         testing::ValuesIn(kPageLooks), pageLookName);

// Computes relative luminance as WCAG defines it: each sRGB channel is turned back into linear
// light and weighted, giving 0 for black and 1 for white. Channel values up to 10 take the
// straight part of the curve, as 10 / 255 is 0.0392, and 11 upwards the power. A grey of 128 comes
// to about 0.216. Alpha plays no part.
double buttonInkLuminance(QRgb pixel) {
  auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) +
         0.0722 * linear(qBlue(pixel));
}

// How many pixels of the area stand out at 3:1 or more from the area's most
// common colour: none when a label is drawn in the colour it stands on.
int buttonInkStrokes(const QImage &grab, const QRect &area) {
  const QImage pixels =
      grab.copy(area).convertToFormat(QImage::Format_ARGB32);
  QHash<QRgb, int> histogram;
  // The mask drops alpha, so pixels that differ in nothing else are counted as one colour.
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x)
      ++histogram[pixels.pixel(x, y) & RGB_MASK];
  // Without this an empty histogram would make max_element return the end iterator, which has no
  // key to read.
  if (histogram.isEmpty())
    return 0;
  // A QHash iterator dereferences to its value, so max_element compares the counts, and key() then
  // gives the colour that has the highest one.
  const QRgb ground =
      std::max_element(histogram.cbegin(), histogram.cend()).key();
  const double groundLight = buttonInkLuminance(ground);
  int strokes = 0;
  for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
    const double light = buttonInkLuminance(it.key());
    // The lighter of the two goes on top, so the ratio is at least 1 whichever way round the
    // colours are. Black on white gives 1.05 / 0.05 = 21, and the 128 grey on white about 3.9,
    // which counts. The ground colour compared with itself gives 1 and adds nothing.
    const double ratio = (std::max(light, groundLight) + 0.05) /
                         (std::min(light, groundLight) + 0.05);
    if (ratio >= 3.0)
      strokes += it.value();
  }
  return strokes;
}

// The mac buttons are the style's: a default button's face is the style's
// plain face barely tinted, and a quiet one has no face at all on the dark
// surface. Each label has to show on what is really behind it.
TEST(MacButtonLabel, StandsOutFromWhatTheStyleDrawsBehindIt) {
  // The look is picked by its position, so reordering kPageLooks changes which one this test
  // covers.
  runOnPage(kPageLooks[0], [](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(
                  "VoButton { objectName: 'plain'; x: 20; y: 20; "
                  "content: 'Apply' }\n"
                  "VoButton { objectName: 'accent'; x: 20; y: 60; "
                  "content: 'Accent'; highlighted: true }\n"
                  "VoButton { objectName: 'quiet'; x: 20; y: 100; "
                  "content: 'Not now'; flat: true }\n")),
              QString());
    const QImage grab = page.grab();
    ASSERT_FALSE(grab.isNull());
    for (const char *name : {"plain", "accent", "quiet"}) {
      SCOPED_TRACE(name);
      const QQuickItem *button = page.item(name);
      ASSERT_NE(button, nullptr);
      // Only the content item's rectangle is measured. Taking the whole button would let its
      // border or its corners count as strokes and hide a label that cannot be read.
      const auto *content =
          button->property("contentItem").value<QQuickItem *>();
      ASSERT_NE(content, nullptr);
      const QRectF label = content->mapRectToScene(
          QRectF(0, 0, content->width(), content->height()));
      // More than 10 pixels are asked for, so that a few stray ones do not pass for a label.
      EXPECT_GT(buttonInkStrokes(grab, label.toAlignedRect()), 10)
          << "the label vanishes into what is behind it";
    }
  });
}

} // namespace
} // namespace Vonari
