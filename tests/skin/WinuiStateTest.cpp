/*
 * Drives one button or tile at a time through rest, hover, pressed and disabled with simulated
 * mouse events, and compares three pixels and the ink properties with colours worked out from the
 * skin's roles. The tables in kControls say which roles apply, stateCases pairs each control with
 * both schemes, and expectedDrawing turns a row into blended colours. The rows share one loaded
 * page, so each state starts from where the one before left the mouse. A second test moves focus
 * by mouse and by keyboard and looks for the ring above each control.
 */
#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// The Windows 11 buttons and tiles in every state: the fill, the stroke's top and bottom pixel
// rows, and the ink, against the state tables.

namespace Vonari {
namespace WinuiStateTest {
namespace {

// Elevation draws its top and bottom rows in different strengths, Flat draws both alike, and None
// leaves the fill or surface bare.
enum class Stroke { Elevation, Flat, None };

// One row of the tables. A fill alpha above 0 replaces the role's own ("accent 90 %"); an empty
// fill role is transparent.
struct TableRow {
  // Also selects the mouse action in the test, which compares this text; "rest" has no action and
  // relies on being first.
  const char *state;
  const char *fill;
  // Between 0 and 1. It replaces the role's alpha and does not multiply it, so 0 cannot ask for a
  // transparent fill; an empty fill role does that.
  double fillAlpha;
  Stroke stroke;
  const char *ink;
  // The role expected in the control's inkQuiet property, or null for the buttons, where that
  // check is skipped.
  const char *quiet;
};

struct ControlCase {
  const char *name;
  const char *qml;
  // Picks the accent border roles and a fill that runs under the ring. For a tile it is also the
  // checked value expected at the end.
  bool accented;
  bool tile;
  TableRow rows[4]; // rest, hover, pressed, disabled
};

// The test finds each item by the objectName 'control'. Its place at 40, 40 leaves free window
// above and to the left, where the pointer is parked before the disabled state.
const ControlCase kControls[] = {
    {"Standard",
     "VoButton { objectName: 'control'; x: 40; y: 40; width: 120; content: "
     "'OK' }",
     false,
     false,
     {{"rest", "fill", 0, Stroke::Elevation, "text", nullptr},
      {"hover", "fillHover", 0, Stroke::Elevation, "text", nullptr},
      {"pressed", "fillPressed", 0, Stroke::Flat, "textSecondary", nullptr},
      {"disabled", "fillDisabled", 0, Stroke::Flat, "textDisabled", nullptr}}},
    {"Accent",
     "VoButton { objectName: 'control'; x: 40; y: 40; width: 120; content: "
     "'OK'; highlighted: true }",
     true,
     false,
     {{"rest", "accent", 0, Stroke::Elevation, "textOnAccent", nullptr},
      {"hover", "accent", 0.9, Stroke::Elevation, "textOnAccent", nullptr},
      {"pressed", "accent", 0.8, Stroke::None, "textOnAccentSecondary",
       nullptr},
      {"disabled", "accentDisabled", 0, Stroke::None, "textOnAccentDisabled",
       nullptr}}},
    {"Subtle",
     "VoButton { objectName: 'control'; x: 40; y: 40; width: 120; content: "
     "'OK'; flat: true }",
     false,
     false,
     {{"rest", "", 0, Stroke::None, "text", nullptr},
      {"hover", "subtleHover", 0, Stroke::None, "text", nullptr},
      {"pressed", "subtlePressed", 0, Stroke::None, "textSecondary", nullptr},
      {"disabled", "", 0, Stroke::None, "textDisabled", nullptr}}},
    {"TileUnchecked",
     "VoTile { objectName: 'control'; x: 40; y: 40; width: 120 }",
     false,
     true,
     {{"rest", "fill", 0, Stroke::Elevation, "text", "textSecondary"},
      {"hover", "fillHover", 0, Stroke::Elevation, "text", "textSecondary"},
      {"pressed", "fillPressed", 0, Stroke::Flat, "textSecondary",
       "textSecondary"},
      {"disabled", "fillDisabled", 0, Stroke::Flat, "textDisabled",
       "textDisabled"}}},
    {"TileChecked",
     "VoTile { objectName: 'control'; x: 40; y: 40; width: 120; checked: true "
     "}",
     true,
     true,
     {{"rest", "accent", 0, Stroke::Elevation, "textOnAccent",
       "textOnAccentSecondary"},
      {"hover", "accent", 0.9, Stroke::Elevation, "textOnAccent",
       "textOnAccentSecondary"},
      {"pressed", "accent", 0.8, Stroke::None, "textOnAccentSecondary",
       "textOnAccentSecondary"},
      {"disabled", "accentDisabled", 0, Stroke::None, "textOnAccentDisabled",
       "textOnAccentDisabled"}}},
};

struct StateCase {
  // Points into kControls, which lives as long as the program, so the copies that the test
  // framework makes of a case stay valid.
  const ControlCase *control;
  bool light;
  std::string name;
};

// Five controls in two schemes give ten cases, named like "StandardLight" and "TileCheckedDark".
std::vector<StateCase> stateCases() {
  std::vector<StateCase> cases;
  for (const ControlCase &control : kControls)
    for (bool light : {true, false})
      cases.push_back({&control, light,
                       std::string(control.name) + (light ? "Light" : "Dark")});
  return cases;
}

// What a row draws: the fill at the centre and the stroke's outer pixel rows.
struct Drawn {
  QColor centre;
  QColor top;
  QColor bottom;
};

// Blends in painting order, since roles may be translucent: the fill over the surface, then the
// stroke over whatever lies beneath it.
Drawn expectedDrawing(ComponentWindow &page, const ControlCase &control,
                      const TableRow &row) {
  const QColor surface = roleColour(page, "surface");
  QColor fill = roleColour(page, row.fill);
  if (row.fillAlpha > 0)
    fill.setAlphaF(float(row.fillAlpha));
  const QColor face = over(fill, surface);
  // A stroked standard control's fill stops 1 px inside; any other fill reaches
  // the edge, under the ring.
  const bool insetFill = row.stroke != Stroke::None && !control.accented;
  const QColor underRing = insetFill ? surface : face;
  const QColor near = roleColour(
      page, control.accented ? "accentBorderStrong" : "controlBorderStrong");
  const QColor far =
      roleColour(page, control.accented ? "accentBorder" : "controlBorder");
  const QColor flat = control.accented ? QColor(Qt::transparent)
                                       : roleColour(page, "controlBorder");
  // The strong edge is at the top only for a standard control in the dark scheme. Standard at rest
  // in light expects controlBorder at the top and controlBorderStrong at the bottom, both over the
  // surface; dark swaps the two. Accented controls keep the strong edge at the bottom in both
  // schemes.
  const bool fromTop = !control.accented && page.skin().dark();
  switch (row.stroke) {
  case Stroke::Elevation:
    return {face, over(fromTop ? near : far, underRing),
            over(fromTop ? far : near, underRing)};
  case Stroke::Flat:
    return {face, over(flat, underRing), over(flat, underRing)};
  case Stroke::None:
    break;
  }
  // Without a stroke insetFill is false, so underRing is the face and all three colours are equal.
  return {face, underRing, underRing};
}

std::string colourText(const QColor &colour) {
  return colour.name(QColor::HexArgb).toStdString();
}

class WinuiStates : public testing::TestWithParam<StateCase> {};

TEST_P(WinuiStates, FillStrokeAndInkFollowTheStateTableWithTheLitEdge) {
  const StateCase &c = GetParam();
  runOnWinui(c.light, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(c.control->qml)), QString());
    // expectedDrawing asks the skin for its scheme, so a wrong one would shift the expected
    // colours along with the drawn ones and go unnoticed.
    EXPECT_EQ(page.skin().dark(), !c.light);
    QQuickItem *control = page.item("control");
    QQuickWindow *window = page.window();
    const QRect box = sceneBox(control);
    // Left of any content, inside the fill.
    const QPoint inside(box.left() + 6, box.center().y());
    const int middle = box.center().x();

    // The order matters: the press happens where hover left the pointer, and the button stays down
    // until the disabled row releases it.
    for (const TableRow &row : c.control->rows) {
      SCOPED_TRACE(row.state);
      const std::string state = row.state;
      if (state == "hover") {
        QTest::mouseMove(window, inside);
      } else if (state == "pressed") {
        QTest::mousePress(window, Qt::LeftButton, {}, inside);
      } else if (state == "disabled") {
        // Releasing inside completes a click, which the check on tiles after the loop depends on.
        // The pointer then leaves and the control is disabled last, while it can still receive
        // both events.
        QTest::mouseRelease(window, Qt::LeftButton, {}, inside);
        QTest::mouseMove(window, QPoint(5, 5));
        control->setEnabled(false);
      }
      const Drawn expected = expectedDrawing(page, *c.control, row);
      const QColor centre = settledPixel(page, inside, expected.centre);
      // Grabbed after settledPixel has read the centre, so the edge rows come from a frame no
      // older than that one.
      const QImage grab = page.grab();
      const QColor top = grab.pixelColor(middle, box.top());
      const QColor bottom = grab.pixelColor(middle, box.bottom());
      EXPECT_TRUE(nearColour(centre, expected.centre))
          << colourText(centre) << " for " << colourText(expected.centre);
      EXPECT_TRUE(nearColour(top, expected.top))
          << colourText(top) << " for " << colourText(expected.top);
      EXPECT_TRUE(nearColour(bottom, expected.bottom))
          << colourText(bottom) << " for " << colourText(expected.bottom);
      // Read from the property because the edges of drawn text mix ink with the background.
      // Comparing rgba() avoids QColor's own equality, which also looks at the colour model and
      // finer component values.
      EXPECT_EQ(control->property("ink").value<QColor>().rgba(),
                roleColour(page, row.ink).rgba());
      if (row.quiet != nullptr) {
        EXPECT_EQ(control->property("inkQuiet").value<QColor>().rgba(),
                  roleColour(page, row.quiet).rgba());
      }
    }
    // The model checks a tile, never a click.
    if (c.control->tile) {
      // The tile has been clicked once by now, so a tile that toggled itself would hold the
      // opposite value.
      EXPECT_EQ(control->property("checked").toBool(), c.control->accented);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiStates, testing::ValuesIn(stateCases()),
                         [](const auto &info) { return info.param.name; });

class WinuiFocus : public testing::TestWithParam<bool> {};

TEST_P(WinuiFocus, RingsShowOnlyForKeyboardFocus) {
  const bool light = GetParam();
  runOnWinui(light, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(
                  "VoButton { objectName: 'first'; x: 20; y: 20; width: 80; "
                  "content: 'One' }\n"
                  "VoTile { objectName: 'second'; x: 20; y: 80; width: 80 }\n")),
              QString());
    QQuickWindow *window = page.window();
    // Key events and active focus belong to the active window, so nothing is tried before
    // activation is confirmed.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QColor surface = roleColour(page, "surface");
    const QColor outer = over(roleColour(page, "focusOuter"), surface);
    // The outer ring's middle row, 2 px above the control.
    const auto ringAbove = [&](const char *name) {
      const QQuickItem *item = page.item(name);
      const QPoint top = item->mapToScene(QPointF(item->width() / 2, 0))
                             .toPoint();
      return page.grab().pixelColor(top.x(), top.y() - 2);
    };

    QQuickItem *first = page.item("first");
    QTest::mouseClick(window, Qt::LeftButton, {},
                      first->mapToScene(QPointF(10, 10)).toPoint());
    ASSERT_TRUE(first->hasActiveFocus());
    // The click did give focus, as asserted just before, so a missing ring here comes from how the
    // focus arrived.
    EXPECT_TRUE(nearColour(ringAbove("first"), surface));

    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(page.item("second")->hasActiveFocus());
    EXPECT_TRUE(nearColour(ringAbove("second"), outer));
    EXPECT_TRUE(nearColour(ringAbove("first"), surface));

    // Returns to the control that had focus without a ring after the click; now the same control
    // must show one.
    QTest::keyClick(window, Qt::Key_Backtab);
    ASSERT_TRUE(first->hasActiveFocus());
    EXPECT_TRUE(nearColour(ringAbove("first"), outer));
    EXPECT_TRUE(nearColour(ringAbove("second"), surface));
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiFocus, testing::Bool(), schemeName);

} // namespace
} // namespace WinuiStateTest
} // namespace Vonari
