#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

// The slider's fill and knob, read from its pixels at rest and under the
// pointer.

namespace Vonari {
namespace SliderDrawingTest {

// The slider is 120 wide: with the mac track (22 high, fill inset 1, knob 20)
// the fill ends at 21 + 98p and the knob starts at 1 + 98p, p being the
// drawn position. At rest the knob shows once p x 120 reaches 22; under the
// pointer its opacity is (p x 120 - 10) / 41, within 0 and 1. Without an icon
// nothing else draws on the fill.
struct SliderCase {
  const char *name;
  int level;
  bool warmLeft;
  bool pressed;
  double fillEnd;
  double knobX;
  double knobOpacity;
};

const SliderCase kSliderCases[] = {
    {"Empty", 0, false, false, 21, 1, 0},
    {"TooShortForTheKnob", 15, false, false, 35.7, 15.7, 0},
    {"LongEnoughForTheKnob", 20, false, false, 40.6, 20.6, 1},
    {"Middle", 60, false, false, 79.8, 59.8, 1},
    {"Full", 100, false, false, 119, 99, 1},
    {"WarmLeftHighIsShort", 85, true, false, 35.7, 15.7, 0},
    {"WarmLeftLowIsLong", 40, true, false, 79.8, 59.8, 1},
    {"WarmLeftFullIsEmpty", 100, true, false, 21, 1, 0},
    {"PressedBeforeTheFade", 5, false, true, 25.9, 5.9, 0},
    {"PressedFadingIn", 25, false, true, 45.5, 25.5, 20.0 / 41},
    {"PressedNearlyIn", 40, false, true, 60.2, 40.2, 38.0 / 41},
    {"PressedFullyIn", 60, false, true, 79.8, 59.8, 1},
    {"WarmLeftPressedFadingIn", 75, true, true, 45.5, 25.5, 20.0 / 41},
};

constexpr int kWidth = 120;
constexpr int kKnob = 20;

class SliderDrawing : public testing::TestWithParam<SliderCase> {};

TEST_P(SliderDrawing, FillAndKnobFollowThePosition) {
  const SliderCase &c = GetParam();
  runOnPage(kPageLooks[0], [&c](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(
                  "VoSlider { objectName: 'slider'; x: 20; y: 20; width: " +
                  QByteArray::number(kWidth) +
                  "; level: " + QByteArray::number(c.level) + "; warmLeft: " +
                  (c.warmLeft ? "true" : "false") + "; glyph: '' }\n")),
              QString());
    QQuickItem *slider = page.item("slider");
    const QColor surface =
        page.skin().color().value(QStringLiteral("surface")).value<QColor>();
    const QColor track =
        over(page.skin().color().value(QStringLiteral("track")).value<QColor>(),
             surface);
    const int middle = 20 + int(slider->height()) / 2;
    // The spot that means the level, so a press there moves nothing.
    const QPoint levelSpot(
        20 + (c.warmLeft ? kWidth - kKnob / 2 - c.level : kKnob / 2 + c.level),
        middle);
    if (c.pressed)
      QTest::mousePress(page.window(), Qt::LeftButton, {}, levelSpot);
    const QImage grab = page.grab();
    const auto redAt = [&](double x) {
      return grab.pixelColor(20 + int(x), middle).red();
    };

    // The fill (or the knob on it) reaches its end, the track goes on after
    // it.
    EXPECT_GE(redAt(c.fillEnd - 4), 230);
    if (c.fillEnd + 2 < kWidth) {
      EXPECT_TRUE(
          nearColour(grab.pixelColor(20 + int(c.fillEnd) + 2, middle), track));
    }

    if (c.pressed) {
      // The pressed knob is a shade under the fill's white: how far under
      // tells its opacity.
      const QColor knobPressed = page.skin()
                                     .color()
                                     .value(QStringLiteral("knobPressed"))
                                     .value<QColor>();
      const double shade = 255 - knobPressed.red();
      const double opacity = (255 - redAt(c.knobX + kKnob / 2)) / shade;
      EXPECT_NEAR(opacity, c.knobOpacity, 0.15);
    } else if (c.knobX >= 4) {
      // At rest the knob is the fill's white: its ring gives it away.
      int darkest = 255;
      for (int x = int(c.knobX) - 2; x <= int(c.knobX) + 1; ++x)
        darkest = std::min(darkest, redAt(x));
      if (c.knobOpacity > 0) {
        EXPECT_LE(darkest, 240);
      } else {
        EXPECT_GE(darkest, 250);
      }
    }
    if (c.pressed)
      QTest::mouseRelease(page.window(), Qt::LeftButton, {}, levelSpot);
  });
}

INSTANTIATE_TEST_SUITE_P(Menu, SliderDrawing, testing::ValuesIn(kSliderCases),
                         [](const auto &info) {
                           return std::string(info.param.name);
                         });

} // namespace SliderDrawingTest
} // namespace Vonari
