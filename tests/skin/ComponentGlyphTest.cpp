/*
 * Draws VoGlyph and VoLogo items on a page and checks both the source they chose and, for glyphs,
 * the pixels that result. Each parameter set runs in a fresh process, where the graphics path is
 * chosen first, then the window built, the QML loaded and the items inspected. Glyph pixels are
 * counted in one shared grab against the skin's surface colour, so a picture that is set but never
 * painted also fails. The logo test goes on to send mouse events and watches opacity and signals.
 */
#include "ComponentPage.h"

#include "common/GraphicsProbe.h"
#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Icons and the brand mark: which picture is drawn, and its colours on either
// graphics path.

namespace Vonari {
namespace {

const QColor kRed(0xFF, 0x00, 0x00);

// Relies on the picture being the box's first child. An unset source comes out as an empty string,
// which is how a glyph without a picture is recognised.
QString sourceOf(const QQuickItem *box) {
  return box->childItems().value(0)->property("source").toUrl().toString();
}

// Pixels of the item's box that differ from the surface, and of those the ones
// near red.
struct BoxInk {
  int drawn = 0;
  int red = 0;
};

// Red must lead green and blue by more than 64 each. Pure red passes with 255 against 0, while a
// grey of 200, 200, 200 fails because 200 is not above 264. Each red pixel is also counted in
// drawn.
BoxInk inkIn(const QImage &grab, const QQuickItem *item,
             const QColor &surface) {
  BoxInk ink;
  ink.drawn = pixelsWhere(grab, item, [&](const QColor &pixel) {
    return !nearColour(pixel, surface);
  });
  ink.red = pixelsWhere(grab, item, [&](const QColor &pixel) {
    return !nearColour(pixel, surface) && pixel.red() > pixel.green() + 64 &&
           pixel.red() > pixel.blue() + 64;
  });
  return ink;
}

struct GraphicsCase {
  const char *name;
  bool raster;
};

class ComponentGlyphs : public testing::TestWithParam<GraphicsCase> {};

TEST_P(ComponentGlyphs,
       AGlyphShowsTheSkinsPictureElseItsSourceAndTintsOnlyWithEffects) {
  const GraphicsCase &c = GetParam();
  runInFreshProcessOn("xcb", [&c] {
    // Qt Quick settles its graphics backend once per process, so this has to come before the
    // window is created.
    if (c.raster)
      chooseGraphics(QStringLiteral("raster"));
    ComponentWindow page(QStringLiteral("mac"), false);
    ASSERT_EQ(
        page.load(pageFree(
            "VoGlyph { objectName: 'answered'; x: 10; y: 10; name: 'settings' "
            "}\n"
            "VoGlyph { objectName: 'fallback'; x: 40; y: 10; name: 'network'; "
            "src: 'qrc:/ic_zoom.png' }\n"
            "VoGlyph { objectName: 'neither'; x: 70; y: 10; name: 'network' }\n"
            "VoGlyph { objectName: 'tinted'; x: 100; y: 10; name: 'settings'; "
            "tint: '#ff0000' }\n")),
        QString());
    EXPECT_EQ(page.skin().effects(), !c.raster);
    const QColor surface =
        page.skin().color().value(QStringLiteral("surface")).value<QColor>();
    const QImage grab = page.grab();
    const int side =
        page.skin().metric().value(QStringLiteral("buttonIcon")).toInt();

    const QQuickItem *answered = page.item("answered");
    EXPECT_EQ(sourceOf(answered), QStringLiteral("qrc:/ic_gear.png"));
    EXPECT_GT(inkIn(grab, answered, surface).drawn, 0);
    EXPECT_EQ(inkIn(grab, answered, surface).red, 0);

    const QQuickItem *fallback = page.item("fallback");
    EXPECT_EQ(sourceOf(fallback), QStringLiteral("qrc:/ic_zoom.png"));
    EXPECT_GT(inkIn(grab, fallback, surface).drawn, 0);

    // With neither a skin picture nor a source of its own, the glyph paints nothing but still
    // takes up its full square, so a layout around it keeps its shape.
    const QQuickItem *neither = page.item("neither");
    EXPECT_EQ(sourceOf(neither), QString());
    EXPECT_EQ(neither->width(), side);
    EXPECT_EQ(neither->height(), side);
    EXPECT_EQ(inkIn(grab, neither, surface).drawn, 0);

    const QQuickItem *tinted = page.item("tinted");
    const BoxInk tintedInk = inkIn(grab, tinted, surface);
    EXPECT_GT(tintedInk.drawn, 0);
    // Without effects the tint is ignored and the plain picture stays. With them, over half the
    // drawn pixels must be red, not all, since smoothed edges blend into the surface: 201 drawn
    // need at least 101 red.
    if (c.raster) {
      EXPECT_EQ(sourceOf(tinted), QStringLiteral("qrc:/ic_gear.png"));
      EXPECT_EQ(tintedInk.red, 0);
    } else {
      EXPECT_EQ(sourceOf(tinted),
                page.skin().tintedImage(QStringLiteral("ic_gear"), kRed));
      EXPECT_GT(tintedInk.red, tintedInk.drawn / 2);
    }
  });
}

struct LogoCase {
  const char *name;
  const char *language;
  bool light;
  bool raster;
};

const LogoCase kLogoCases[] = {
    {"WinuiLight", "winui", true, false},
    {"WinuiLightSoftware", "winui", true, true},
    {"WinuiDark", "winui", false, false},
    {"Mac", "mac", false, false},
    {"MacSoftware", "mac", false, true},
};

class ComponentLogo : public testing::TestWithParam<LogoCase> {};

TEST_P(ComponentLogo, TheMarkTakesTheTextInkOnALightSkinAndDimsWhilePressed) {
  const LogoCase &c = GetParam();
  runInFreshProcessOn("xcb", [&c] {
    if (c.raster)
      chooseGraphics(QStringLiteral("raster"));
    ComponentWindow page(QString::fromLatin1(c.language), c.light);
    ASSERT_EQ(
        page.load(pageFree("VoLogo { objectName: 'logo'; x: 20; y: 20 }\n")),
        QString());
    QQuickItem *logo = page.item("logo");
    const QColor text =
        page.skin().color().value(QStringLiteral("text")).value<QColor>();
    // The tinted picture is asked for in an opaque ink, whatever alpha the text colour carries.
    QColor ink = text;
    ink.setAlpha(255);
    // Only the scheme decides here: WinuiLightSoftware expects the tinted mark too, unlike glyphs,
    // which lose their tint on the raster path.
    EXPECT_EQ(sourceOf(logo),
              c.light ? page.skin().tintedImage(QStringLiteral("ic_brand"), ink)
                      : QStringLiteral("qrc:/ic_brand.png"));
    EXPECT_EQ(logo->width(),
              page.skin().metric().value(QStringLiteral("buttonIcon")).toInt());

    // The signals are declared in QML, so they can only be named by string, not by a C++ member
    // pointer.
    QSignalSpy clicked(logo, SIGNAL(clicked()));
    QSignalSpy rightClicked(logo, SIGNAL(rightClicked()));
    const QPoint middle =
        logo->mapToScene(QPointF(logo->width() / 2, logo->height() / 2))
            .toPoint();
    EXPECT_DOUBLE_EQ(logo->opacity(), 0.25);
    QTest::mousePress(page.window(), Qt::LeftButton, {}, middle);
    // Read straight after the press without waiting, so the halving from 0.25 to 0.125 must be
    // immediate, not animated.
    EXPECT_DOUBLE_EQ(logo->opacity(), 0.125);
    QTest::mouseRelease(page.window(), Qt::LeftButton, {}, middle);
    EXPECT_DOUBLE_EQ(logo->opacity(), 0.25);
    // The right click must raise only its own signal: clicked stays at the 1 from the left press
    // and release.
    QTest::mouseClick(page.window(), Qt::RightButton, {}, middle);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(rightClicked.count(), 1);
  });
}

const GraphicsCase kGraphicsCases[] = {{"OpenGL", false}, {"Software", true}};

INSTANTIATE_TEST_SUITE_P(Components, ComponentGlyphs,
                         testing::ValuesIn(kGraphicsCases),
                         [](const auto &info) {
                           return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Components, ComponentLogo,
                         testing::ValuesIn(kLogoCases), [](const auto &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace Vonari
