/*
 * Loads small pages of glyphs in the Windows 11 skin and checks them both by the properties they
 * expose and by the pixels in a grab of the window. The skin makes a source out of an icon name
 * and a colour, the glyph exposes it as traced, and the glyph's first child item carries the
 * source in use. One test covers the choice between outline, fallback picture and nothing; the
 * other switches the desktop to dark and follows the new ink along the same path.
 */
#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/TestDesktop.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

// The Windows 11 glyph: with no icon font on this machine, an icon of the skin is drawn from its
// traced outline in the ink; otherwise the caller's picture, or nothing.

namespace Vonari {
namespace WinuiGlyphTest {
namespace {

// Pixels of the item's box in the colour.
int pixelsOf(const QImage &grab, const QQuickItem *item, const QColor &colour) {
  return pixelsWhere(grab, item, [&](const QColor &pixel) {
    return nearColour(pixel, colour);
  });
}

// Pixels of the item's box that differ from the surface.
int drawnIn(const QImage &grab, const QQuickItem *item, const QColor &surface) {
  return pixelsWhere(grab, item, [&](const QColor &pixel) {
    return !nearColour(pixel, surface);
  });
}

// The first child item holds the picture, so the glyph must have at least one child: an empty list
// would give a null item here.
QString sourceOf(const QQuickItem *glyph) {
  return glyph->childItems().value(0)->property("source").toUrl().toString();
}

TEST(WinuiGlyphs, AnIconIsItsTracedOutlineInTheInkElseTheSourceElseNothing) {
  runOnWinui(true, [&](ComponentWindow &page) {
    ASSERT_EQ(
        page.load(pageFree(
            "VoGlyph { objectName: 'plain'; x: 10; y: 10; size: 48; name: "
            "'settings' }\n"
            "VoGlyph { objectName: 'tinted'; x: 70; y: 10; size: 48; name: "
            "'settings'; tint: '#ff0000' }\n"
            "VoGlyph { objectName: 'fallback'; x: 130; y: 10; size: 48; name: "
            "'no-such-icon'; src: 'qrc:/ic_zoom.png' }\n"
            "VoGlyph { objectName: 'neither'; x: 190; y: 10; size: 48; name: "
            "'no-such-icon' }\n",
            260, 80)),
        QString());
    const QColor surface = roleColour(page, "surface");
    const QImage grab = page.grab();

    const QQuickItem *plain = page.item("plain");
    const QColor text = roleColour(page, "text");
    EXPECT_EQ(plain->property("character").toString(), QString(QChar(0xE713)));
    EXPECT_EQ(plain->property("ink").value<QColor>().rgba(), text.rgba());
    const QString traced = plain->property("traced").toString();
    EXPECT_EQ(traced, page.skin().glyphSource(QStringLiteral("settings"), text));
    EXPECT_FALSE(traced.isEmpty());
    EXPECT_EQ(sourceOf(plain), traced);
    // The grab holds finished pixels, so the ink is compared as it looks once laid over the
    // surface, not as the bare role colour.
    EXPECT_GT(pixelsOf(grab, plain, over(text, surface)), 0);

    const QQuickItem *tinted = page.item("tinted");
    EXPECT_GT(pixelsOf(grab, tinted, QColor(Qt::red)), 0);
    // The tint replaces the ink altogether: no pixel of the text colour may remain beside the red.
    EXPECT_EQ(pixelsOf(grab, tinted, over(text, surface)), 0);

    const QQuickItem *fallback = page.item("fallback");
    // An empty character means the name is unknown to the skin, which is what lets src through.
    EXPECT_EQ(fallback->property("character").toString(), QString());
    EXPECT_EQ(sourceOf(fallback), QStringLiteral("qrc:/ic_zoom.png"));
    EXPECT_GT(drawnIn(grab, fallback, surface), 0);

    const QQuickItem *neither = page.item("neither");
    EXPECT_EQ(sourceOf(neither), QString());
    // A glyph that draws nothing still keeps its size of 48, so its neighbours in a layout do not
    // move.
    EXPECT_EQ(neither->width(), 48);
    EXPECT_EQ(drawnIn(grab, neither, surface), 0);
  });
}

TEST(WinuiGlyphs, AChangeOfSchemeRedrawsTheOutlineInTheNewInk) {
  runOnWinui(true, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree("VoGlyph { objectName: 'glyph'; x: 10; y: "
                                 "10; size: 48; name: 'settings' }\n",
                                 80, 80)),
              QString());
    const QQuickItem *glyph = page.item("glyph");
    const QString lightSource = sourceOf(glyph);

    // The setting must change before the message is sent, since the message only tells the skin to
    // look again.
    page.desktop().setAppsLight(false);
    TestDesktop::sendThemeChange(&page.skin());
    ASSERT_TRUE(page.skin().dark());
    const QColor surface = roleColour(page, "surface");
    const QColor ink = over(roleColour(page, "text"), surface);
    EXPECT_NE(sourceOf(glyph), lightSource);
    EXPECT_EQ(sourceOf(glyph), glyph->property("traced").toString());
    int inked = 0;
    serveUntil([&] {
      // Each pass takes a fresh grab, and the count lives outside the lambda so that the check
      // below reports the last one.
      inked = pixelsOf(page.grab(), glyph, ink);
      return inked > 0;
    });
    EXPECT_GT(inked, 0);
  });
}

} // namespace
} // namespace WinuiGlyphTest
} // namespace Vonari
