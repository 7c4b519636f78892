#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

// The Windows 11 section and footer: air instead of a rule above a section, and a footer band
// that takes the rest of the window.

namespace Vonari {
namespace WinuiSectionTest {
namespace {

constexpr char kPage[] =
    "import QtQuick\nimport QtQuick.Layouts\n"
    "Window { width: 240; height: 320; color: skin.color.surface\n"
    "  ColumnLayout { anchors.fill: parent; spacing: 0\n"
    "    Rectangle { objectName: 'before'; Layout.fillWidth: true; "
    "implicitHeight: 30; color: 'black' }\n"
    "    VoSection { objectName: 'section'; title: 'Display'\n"
    "      VoLabel { objectName: 'inside'; content: 'Inside' }\n"
    "      VoLabel { objectName: 'next'; content: 'Next' } }\n"
    "    VoFooter { objectName: 'footer'\n"
    "      VoButton { objectName: 'quit'; content: 'Quit' } } } }\n";

class WinuiSections : public testing::TestWithParam<bool> {};

TEST_P(WinuiSections, ASectionHasAirAndNoRuleAndTheFooterTakesTheRest) {
  const bool light = GetParam();
  runOnWinui(light, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(kPage), QString());
    const QImage grab = page.grab();
    const QColor surface = roleColour(page, "surface");
    const int width = page.window()->width();
    const int height = page.window()->height();
    const int inset = metricOf(page, "pageInset");

    const QRect before = sceneBox(page.item("before"));
    const QQuickItem *section = page.item("section");
    const QQuickItem *title = section->childItems().value(0);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("content").toString(), QStringLiteral("Display"));
    const QRect titleBox = sceneBox(title);
    EXPECT_EQ(titleBox.top(), before.bottom() + 1 + metricOf(page, "sectionAbove"));
    EXPECT_EQ(titleBox.left(), inset);
    // Nothing is drawn in the air: no rule anywhere across it.
    int marked = 0;
    for (int y = before.bottom() + 1; y < titleBox.top(); ++y)
      for (int x = 0; x < width; ++x)
        marked += nearColour(grab.pixelColor(x, y), surface) ? 0 : 1;
    EXPECT_EQ(marked, 0);

    // The cards sit inset, cardGap apart, below the title's own air.
    const QRect inside = sceneBox(page.item("inside"));
    EXPECT_EQ(inside.left(), inset);
    EXPECT_EQ(inside.top(), titleBox.bottom() + 1 + metricOf(page, "sectionBelow"));
    EXPECT_EQ(sceneBox(page.item("next")).top(),
              inside.bottom() + 1 + metricOf(page, "cardGap"));

    // The footer reaches the window's bottom edge, the slack in its band.
    const QRect footer = sceneBox(page.item("footer"));
    EXPECT_EQ(footer.bottom(), height - 1);
    EXPECT_EQ(footer.width(), width);
    EXPECT_GT(footer.height(), metricOf(page, "footerHeight") +
                                   metricOf(page, "footerDivider"));
    const QColor rule = over(roleColour(page, "divider"), surface);
    EXPECT_TRUE(nearColour(grab.pixelColor(width / 2, footer.top()), rule));
    const QColor band = over(roleColour(page, "footerFill"), surface);
    EXPECT_TRUE(nearColour(grab.pixelColor(width / 2, height - 1), band));
    EXPECT_TRUE(nearColour(grab.pixelColor(0, footer.top() + 1), band));
    // Its bottom corners take the window's corner radius: none where the
    // compositor rounds the window, so the band reaches the very corner.
    const bool rounded = metricOf(page, "surfaceRadius") > 0;
    EXPECT_TRUE(nearColour(grab.pixelColor(0, height - 1),
                           rounded ? surface : band));
    // Its buttons sit footerGutter in from the edge.
    EXPECT_EQ(sceneBox(page.item("quit")).left(), metricOf(page, "footerGutter"));
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiSections, testing::Bool(), schemeName);

} // namespace
} // namespace WinuiSectionTest
} // namespace Vonari
