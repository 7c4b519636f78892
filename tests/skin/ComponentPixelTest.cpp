#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// The components' drawings at known places: rules, tile fills and focus rings.

namespace Vonari {
namespace {

constexpr int kSettleMs = 3000;

QColor role(ComponentWindow &page, const char *name) {
  return page.skin().color().value(QLatin1String(name)).value<QColor>();
}

int metric(ComponentWindow &page, const char *name) {
  return page.skin().metric().value(QLatin1String(name)).toInt();
}

QPoint placeOf(const QQuickItem *item) {
  return item->mapToScene(QPointF(0, 0)).toPoint();
}

// The pixel once any colour animation has reached the expected colour; the last
// one seen otherwise.
QColor settledPixel(ComponentWindow &page, const QPoint &at,
                    const QColor &expected) {
  QColor seen;
  serveUntil(
      [&] {
        seen = page.grab().pixelColor(at);
        return nearColour(seen, expected);
      },
      kSettleMs);
  return seen;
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
    const QColor surface = role(page, "surface");
    const QColor rule = over(role(page, "divider"), surface);
    const int inset = metric(page, "pageInset");
    const int width = page.window()->width();
    const QImage grab = page.grab();

    const QQuickItem *sep = page.item("sep");
    EXPECT_EQ(sep->isVisible(), mac);
    if (mac) {
      const int y = placeOf(sep).y();
      EXPECT_EQ(sep->height(), 1);
      EXPECT_TRUE(nearColour(grab.pixelColor(inset, y), rule));
      EXPECT_TRUE(nearColour(grab.pixelColor(width - inset - 1, y), rule));
      EXPECT_TRUE(nearColour(grab.pixelColor(inset - 1, y), surface));
      EXPECT_TRUE(nearColour(grab.pixelColor(width - inset, y), surface));
      EXPECT_TRUE(nearColour(grab.pixelColor(inset, y + 1), surface));
    }

    const int headerTop = placeOf(page.item("header")).y();
    EXPECT_TRUE(
        nearColour(grab.pixelColor(inset, headerTop), mac ? rule : surface));
    EXPECT_TRUE(nearColour(grab.pixelColor(inset - 1, headerTop), surface));
    EXPECT_TRUE(nearColour(grab.pixelColor(inset, headerTop + 1), surface));

    // The base footer's rule runs across the whole width, and not at all in
    // mac.
    const int footerTop = placeOf(page.item("footer")).y();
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
    EXPECT_EQ(tile->height(), metric(page, "choiceHeight"));
    const QPoint middle = placeOf(tile) + QPoint(50, int(tile->height()) / 2);
    const QPoint outside(5, 5);
    const QColor surface = role(page, "surface");
    QQuickWindow *window = page.window();

    EXPECT_TRUE(nearColour(
        settledPixel(page, middle, over(role(page, "fill"), surface)),
        over(role(page, "fill"), surface)));
    QTest::mouseMove(window, middle);
    const QColor hover = over(role(page, "fillHover"), surface);
    EXPECT_TRUE(nearColour(settledPixel(page, middle, hover), hover));
    QTest::mousePress(window, Qt::LeftButton, {}, middle);
    const QColor pressed = over(role(page, "fillPressed"), surface);
    EXPECT_TRUE(nearColour(settledPixel(page, middle, pressed), pressed));
    QTest::mouseRelease(window, Qt::LeftButton, {}, middle);
    QTest::mouseMove(window, outside);
    // The control never checks itself: the model does.
    EXPECT_FALSE(tile->property("checked").toBool());
    EXPECT_EQ(tile->property("ink").value<QColor>().rgba(),
              role(page, "text").rgba());
    EXPECT_EQ(tile->property("inkQuiet").value<QColor>().rgba(),
              role(page, "textSecondary").rgba());

    tile->setProperty("checked", true);
    const QColor accent = over(role(page, "accent"), surface);
    EXPECT_TRUE(nearColour(settledPixel(page, middle, accent), accent));
    EXPECT_EQ(tile->property("ink").value<QColor>().rgba(),
              role(page, "textOnAccent").rgba());
    EXPECT_EQ(tile->property("inkQuiet").value<QColor>().rgba(),
              role(page, "textOnAccent").rgba());

    tile->setEnabled(false);
    EXPECT_EQ(tile->property("ink").value<QColor>().rgba(),
              role(page, "textDisabled").rgba());
    EXPECT_EQ(tile->property("inkQuiet").value<QColor>().rgba(),
              role(page, "textDisabled").rgba());
  });
}

TEST_P(ComponentPixels, AFocusedFaceHasItsRingsThreeAndOnePixelsOut) {
  const PageLook &look = GetParam();
  runOnPage(look, [&](ComponentWindow &page) {
    ASSERT_EQ(
        page.load(pageFree("VoFace { x: 40; y: 40; width: 80; height: 30; "
                           "focused: true }\n")),
        QString());
    const QColor surface = role(page, "surface");
    const QColor outer = over(role(page, "focusOuter"), surface);
    const QColor inner = over(role(page, "focusInner"), surface);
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

} // namespace
} // namespace Vonari
