#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

// The Windows 11 switch and slider: the switch's own indicator in the skin's
// scheme, and the slider's handle. That both show the model and only ask is
// MenuControlTest's, for both skins.

namespace Vonari {
namespace WinuiControlTest {
namespace {

// Away from every control on the pages below.
const QPoint kAside(2, 2);

// The first item under the root that carries the property.
QQuickItem *firstWith(QQuickItem *root, const char *property) {
  for (QQuickItem *child : root->childItems()) {
    if (child->property(property).isValid())
      return child;
    if (QQuickItem *found = firstWith(child, property))
      return found;
  }
  return nullptr;
}

enum class Hand { Away, Over, Down };

// One switch state: the track's fill in the light and the dark scheme ("accent"
// names the skin's role, with the accent's alpha where given), and the knob.
struct SwitchState {
  const char *name;
  bool on;
  bool enabled;
  Hand hand;
  const char *light;
  const char *dark;
  double accentAlpha;
  int knobWidth;
  double knobScale;
};

const SwitchState kSwitchStates[] = {
    {"OffRest", false, true, Hand::Away, "#06000000", "#19000000", 0, 20, 0.7},
    {"OffHovered", false, true, Hand::Over, "#0F000000", "#0BFFFFFF", 0, 20,
     0.8},
    {"OffPressed", false, true, Hand::Down, "#18000000", "#12FFFFFF", 0, 23,
     0.8},
    {"OffDisabled", false, false, Hand::Over, "#00FFFFFF", "#00FFFFFF", 0, 20,
     0.7},
    {"OnRest", true, true, Hand::Away, "accent", "accent", 1, 20, 0.7},
    {"OnHovered", true, true, Hand::Over, "accent", "accent", 0.902, 20, 0.8},
    {"OnPressed", true, true, Hand::Down, "accent", "accent", 0.8, 23, 0.8},
    // Off or not, a checked switch keeps the accent: only its knob and edge dim.
    {"OnDisabled", true, false, Hand::Away, "accent", "accent", 1, 20, 0.7},
};

QColor trackFill(ComponentWindow &page, const SwitchState &state, bool light) {
  const char *fill = light ? state.light : state.dark;
  if (fill[0] == '#')
    return QColor(QLatin1String(fill));
  QColor colour = roleColour(page, fill);
  if (state.accentAlpha > 0)
    colour.setAlphaF(float(state.accentAlpha));
  return colour;
}

// The colour of an unchecked knob's core, as text.
std::string knobCore(const QQuickItem *control) {
  const QQuickItem *knob = control->findChild<QQuickItem *>("knob");
  if (knob == nullptr || knob->childItems().isEmpty())
    return "no knob";
  return knob->childItems()
      .first()
      ->property("color")
      .value<QColor>()
      .name(QColor::HexArgb)
      .toStdString();
}

std::string placeholderText(ComponentWindow &page) {
  return page.skin()
      .toPalette()
      .color(QPalette::PlaceholderText)
      .name(QColor::HexArgb)
      .toStdString();
}

class WinuiSwitch : public testing::TestWithParam<bool> {};

TEST_P(WinuiSwitch, DrawsEachStateFromTheTable) {
  const bool light = GetParam();
  runOnWinui(light, [light](ComponentWindow &page) {
    QByteArray items;
    int y = 20;
    for (const SwitchState &state : kSwitchStates) {
      items += QByteArray("VoSwitch { objectName: '") + state.name +
               "'; x: 40; y: " + QByteArray::number(y) +
               "; on: " + (state.on ? "true" : "false") +
               "; enabled: " + (state.enabled ? "true" : "false") + " }\n";
      y += 30;
    }
    ASSERT_EQ(page.load(pageFree(items, 200, 280)), QString());
    const QColor surface = roleColour(page, "surface");
    QQuickWindow *window = page.window();
    for (const SwitchState &state : kSwitchStates) {
      SCOPED_TRACE(state.name);
      QQuickItem *control = page.item(state.name);
      // Nothing around the track: the switch is the track.
      EXPECT_EQ(control->width(), 40);
      EXPECT_EQ(control->height(), 20);
      // The track's middle on the side away from the knob.
      const QPoint track =
          control->mapToScene(QPointF(state.on ? 9 : 31, 10)).toPoint();
      QTest::mouseMove(window, kAside);
      if (state.hand != Hand::Away)
        QTest::mouseMove(window, track);
      if (state.hand == Hand::Down)
        QTest::mousePress(window, Qt::LeftButton, {}, track);
      const QColor expected = over(trackFill(page, state, light), surface);
      EXPECT_TRUE(nearColour(settledPixel(page, track, expected), expected))
          << page.grab().pixelColor(track).name().toStdString() << " for "
          << expected.name().toStdString();
      const QQuickItem *knob = control->findChild<QQuickItem *>("knob");
      ASSERT_NE(knob, nullptr);
      EXPECT_EQ(knob->width(), state.knobWidth);
      serveUntil([&] { return qAbs(knob->scale() - state.knobScale) < 0.01; });
      EXPECT_NEAR(knob->scale(), state.knobScale, 0.01);
      if (!state.on) {
        EXPECT_EQ(knobCore(control), placeholderText(page));
      }
      if (state.hand == Hand::Down)
        QTest::mouseRelease(window, Qt::LeftButton, {}, track);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiSwitch, testing::Bool(), schemeName);

TEST(WinuiSwitchScheme, ADarkMenuOverLightApplicationsDrawsTheDarkTrack) {
  runInFreshProcessOn("xcb", [] {
    ComponentWindow page(QStringLiteral("winui"), false, true);
    ASSERT_TRUE(page.skin().dark());
    ASSERT_EQ(page.load(pageFree(
                  "VoSwitch { objectName: 'switch'; x: 40; y: 20 }\n")),
              QString());
    const QQuickItem *control = page.item("switch");
    const QColor surface = roleColour(page, "surface");
    const QImage grab = page.grab();
    // The rest fill inside, the edge at the top.
    const QPoint inside = control->mapToScene(QPointF(31, 10)).toPoint();
    const QPoint edge = control->mapToScene(QPointF(20, 0)).toPoint();
    EXPECT_TRUE(nearColour(grab.pixelColor(inside),
                           over(QColor(QStringLiteral("#19000000")), surface)));
    EXPECT_TRUE(nearColour(grab.pixelColor(edge),
                           over(QColor(QStringLiteral("#9CFFFFFF")), surface)));
    // The applications' light scheme would give the edge the dark ink.
    EXPECT_FALSE(
        nearColour(grab.pixelColor(edge),
                   over(QColor(QStringLiteral("#9C000000")), surface)));
    // The knob's core takes the menu's own palette, not the applications'.
    EXPECT_EQ(knobCore(control), placeholderText(page));
  });
}

class WinuiSliderHandle : public testing::TestWithParam<bool> {};

TEST_P(WinuiSliderHandle, ItsCoreGrowsUnderThePointerAndShrinksUnderThePress) {
  const bool light = GetParam();
  runOnWinui(light, [](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree("VoSlider { objectName: 'slider'; x: 20; "
                                 "y: 20; width: 200; level: 50 }\n")),
              QString());
    QQuickItem *slider = page.item("slider");
    QQuickItem *core = slider->findChild<QQuickItem *>("core");
    ASSERT_NE(core, nullptr);
    QQuickWindow *window = page.window();
    const QPoint handle = sceneBox(core).center();
    const struct {
      const char *state;
      const char *metric;
    } steps[] = {{"rest", "knobCore"},
                 {"hovered", "knobCoreHover"},
                 {"pressed", "knobCorePressed"},
                 {"released", "knobCoreHover"}};
    QTest::mouseMove(window, kAside);
    for (const auto &step : steps) {
      SCOPED_TRACE(step.state);
      const QByteArray state(step.state);
      if (state == "hovered")
        QTest::mouseMove(window, handle);
      else if (state == "pressed")
        QTest::mousePress(window, Qt::LeftButton, {}, handle);
      else if (state == "released")
        QTest::mouseRelease(window, Qt::LeftButton, {}, handle);
      const int want = metricOf(page, step.metric);
      serveUntil([&] { return core->width() == want; });
      EXPECT_EQ(core->width(), want);
      EXPECT_EQ(core->height(), want);
    }
    // The icon and the gap come before the groove.
    EXPECT_EQ(sceneBox(firstWith(slider, "stepSize")).x(),
              20 + metricOf(page, "sunSize") + metricOf(page, "sliderGap"));
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiSliderHandle, testing::Bool(), schemeName);

} // namespace
} // namespace WinuiControlTest
} // namespace Vonari
