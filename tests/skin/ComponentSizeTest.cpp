/*
 * Loads one page of headers, labels and text lines in each page look, then compares their heights,
 * fonts and colours with the skin's type roles and with numbers fixed here. The page also holds a
 * label with an unknown style and role, to show what the components fall back to. Nothing is
 * changed after loading, so the checks do not depend on each other.
 */
#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

// The components' sizes come from the skin's metrics and type roles.

namespace Vonari {
namespace {

class ComponentSizes : public testing::TestWithParam<PageLook> {};

TEST_P(ComponentSizes, HeadersAndLabelsTakeTheMetricsAndFallBackToBody) {
  const PageLook &look = GetParam();
  runOnPage(look, [&](ComponentWindow &page) {
    // 'h9' and 'nothing' are meant to match no style and no role. The font name given to xDragon
    // is expected back as the line's font family further down, so the two have to change together.
    ASSERT_EQ(
        page.load(pageInColumn(
            "VoHeader { objectName: 'plain'; content: 'Title' }\n"
            "VoHeader { objectName: 'withSub'; content: 'Title'; sub: 'Second' "
            "}\n"
            "VoLabel { objectName: 'h2'; style: 'h2'; content: 'Heading' }\n"
            "VoLabel { objectName: 'unknown'; style: 'h9'; role: 'nothing'; "
            "content: 'Body' }\n"
            "QtObject { id: xDragon; property string name: 'DejaVu Sans Mono' "
            "}\n"
            "VoLine { objectName: 'line'; content: 'a line of code' }\n"
            "VoWrap { objectName: 'wrap'; content: 'words that wrap' }\n")),
        QString());
    const bool winui = QLatin1String(look.language) == QLatin1String("winui");
    // The second line of a header adds 20 to its height in winui, from 36 to 56, and 16 otherwise,
    // from 28 to 44.
    EXPECT_EQ(page.item("plain")->height(), winui ? 36 : 28);
    EXPECT_EQ(page.item("withSub")->height(), winui ? 56 : 44);

    const QQuickItem *h2 = page.item("h2");
    const QFont h2Font =
        page.skin().type().value(QStringLiteral("h2")).value<QFont>();
    // A lead of 20 fixes the height of the line, whatever the font says. A lead of 0 leaves the
    // height to the font, and so the two branches below measure it differently.
    EXPECT_EQ(h2->property("lead").toInt(), winui ? 20 : 0);
    if (winui) {
      EXPECT_EQ(h2->height(), 20);
    } else {
      // The font's own leading: one line as high as the font's metrics say.
      EXPECT_EQ(h2->property("lineHeight").toReal(), 1.0);
      // The tolerance of one pixel leaves room for rounding between the font's fractional height
      // and the line as laid out.
      EXPECT_NEAR(h2->height(),
                  QFontMetricsF(h2->property("font").value<QFont>()).height(),
                  1.0);
    }
    EXPECT_EQ(h2->property("font").value<QFont>().pixelSize(),
              h2Font.pixelSize());

    const QQuickItem *unknown = page.item("unknown");
    const QFont body =
        page.skin().type().value(QStringLiteral("body")).value<QFont>();
    const QFont drawn = unknown->property("font").value<QFont>();
    // The fields are compared one by one because equality of whole QFonts would also cover
    // attributes that this fallback makes no promise about.
    EXPECT_EQ(drawn.family(), body.family());
    EXPECT_EQ(drawn.pixelSize(), body.pixelSize());
    EXPECT_EQ(drawn.weight(), body.weight());
    EXPECT_EQ(unknown->property("color").value<QColor>().rgba(),
              page.skin()
                  .color()
                  .value(QStringLiteral("text"))
                  .value<QColor>()
                  .rgba());

    // A code line takes its window's code font at its own size, on one elided
    // line.
    const QQuickItem *line = page.item("line");
    const QFont code = line->property("font").value<QFont>();
    EXPECT_EQ(code.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(code.pixelSize(), 11);
    EXPECT_EQ(code.letterSpacing(), 0);
    EXPECT_EQ(line->property("elide").toInt(), Qt::ElideRight);
    EXPECT_EQ(line->property("maximumLineCount").toInt(), 1);
    // Both texts take the window's whole width, whatever their length. That width is the limit at
    // which the code line is elided and the wrapped text breaks.
    EXPECT_EQ(line->width(), page.window()->width());
    EXPECT_EQ(page.item("wrap")->width(), page.window()->width());
    EXPECT_EQ(page.item("wrap")->property("wrapMode").toInt(),
              1); // Text.WordWrap
  });
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentSizes,
                         testing::ValuesIn(kPageLooks), pageLookName);

} // namespace
} // namespace Vonari
