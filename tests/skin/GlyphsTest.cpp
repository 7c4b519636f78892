/*
 * Tests the text, mode, font lookup and image provider sides of Glyphs. The mode and the font
 * found for a code point are kept for the whole process, so the tests that set a mode run each
 * case in a fresh process, and the font test uses characters of its own. The provider tests call
 * requestImage directly on an engine's provider, with ids of the form code point/tint or
 * picture/name/tint, and inspect the returned pixels.
 */
#include "IconTable.h"

#include "skin/Glyphs.h"
#include "support/FreshProcess.h"
#include "support/LogLines.h"

#include <QColor>
#include <QQmlEngine>
#include <QQuickImageProvider>

#include <gtest/gtest.h>

#include <memory>

namespace Vonari {
namespace {

// Families none of which is installed here: the system would draw another font for each.
const QStringList kIconFonts = {QStringLiteral("Segoe Fluent Icons"),
                                QStringLiteral("Segoe MDL2 Assets")};
// A code point with no traced outline: tracedSource gives no URL for it, inventory counts it as
// tofu, and the provider warns.
constexpr int kNoOutline = 0xE000;

TEST(GlyphsText, HexAndUrlsFollowTheirForms)
{
    struct HexCase
    {
        int codePoint;
        const char* text;
    };
    // Upper-case digits, padded to at least four and never cut: 0x41 gives 0041, while 0x1F600
    // keeps its five.
    for (const HexCase& c : {HexCase{0xE706, "E706"}, HexCase{0x41, "0041"},
                             HexCase{0xabc, "0ABC"}, HexCase{0x1F600, "1F600"}})
        EXPECT_EQ(Glyphs::hex(c.codePoint), QString::fromLatin1(c.text)) << c.text;

    struct TintCase
    {
        const char* resource;
        QColor tint;
        const char* url;
    };
    // Alpha leads in the URL: red 0x11, green 0x22, blue 0x33 with alpha 0x80 becomes 80112233. An
    // empty name gives an empty URL, not one with a gap in it.
    for (const TintCase& c :
         {TintCase{"ic_gear", QColor(255, 0, 0), "image://glyph/picture/ic_gear/ffff0000"},
          TintCase{"ic_zoom_border", QColor(0x11, 0x22, 0x33, 0x80),
                   "image://glyph/picture/ic_zoom_border/80112233"},
          TintCase{"", QColor(Qt::white), ""}})
        EXPECT_EQ(Glyphs::tintedSource(QString::fromLatin1(c.resource), c.tint),
                  QString::fromLatin1(c.url))
            << c.resource;

    EXPECT_EQ(Glyphs::tracedSource(kIconFonts, 0xE713, QColor(0x0a, 0x0b, 0x0c, 0xf0)),
              QStringLiteral("image://glyph/E713/f00a0b0c"));
    EXPECT_EQ(Glyphs::tracedSource(kIconFonts, 0x00E8BB, Qt::black),
              QStringLiteral("image://glyph/E8BB/ff000000"));
    // With neither a font nor an outline the answer is an empty string, so no request reaches the
    // provider.
    EXPECT_EQ(Glyphs::tracedSource(kIconFonts, kNoOutline, Qt::black), QString());
}

TEST(GlyphsText, HelpIsTheOptionsText)
{
    EXPECT_EQ(Glyphs::help(),
              QStringLiteral(
                  "  --icons=WHICH      auto (default), font, traced, or a font family: draw\n"
                  "                     icons as characters in the system icon font, as the\n"
                  "                     outlines traced from it, or as the named family would\n"));
}

struct ModeCase
{
    const char* value;
    Glyphs::Mode mode;
    QStringList overrides;
    const char* line; // empty when none is written
};

TEST(GlyphsMode, SetModeTakesTheOptionsValue)
{
    // Only the exact lower-case words choose a mode; "Font" is taken as a family name. Entries
    // with nothing between the commas are dropped, but one of blanks is kept and trimmed to empty:
    // "Foo,  ,Bar" gives three entries, ",,Segoe MDL2 Assets" gives one. The default, whether
    // empty or "auto", logs nothing.
    const ModeCase cases[] = {
        {"", Glyphs::Auto, {}, ""},
        {"auto", Glyphs::Auto, {}, ""},
        {"font", Glyphs::Font, {}, "forced to the font by --icons"},
        {"traced", Glyphs::Traced, {}, "forced to traced outlines by --icons"},
        {"Foo,  ,Bar", Glyphs::Auto, {"Foo", "", "Bar"},
         "pretending the only icon font here is Foo, , Bar"},
        {",,Segoe MDL2 Assets", Glyphs::Auto, {"Segoe MDL2 Assets"},
         "pretending the only icon font here is Segoe MDL2 Assets"},
        {"Font", Glyphs::Auto, {"Font"}, "pretending the only icon font here is Font"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.value);
        // setMode changes state of the whole process, so each case needs a process where no mode
        // has been set yet.
        runInFreshProcess([&c] {
            // Must exist before setMode runs, or the line it writes would be missed.
            const LogLines log;
            Glyphs::setMode(QString::fromLatin1(c.value));
            EXPECT_EQ(Glyphs::mode(), c.mode);
            EXPECT_EQ(Glyphs::iconFontOverride(), c.overrides);
            const QStringList expected =
                *c.line ? QStringList{LogLines::line(TrayLog::Info, "glyph",
                                                     QString::fromLatin1(c.line))}
                        : QStringList{};
            EXPECT_EQ(log.texts(), expected);
        });
    }
}

struct InventoryCase
{
    const char* name;
    const char* option;
    QStringList families;
    bool outlinesDraw; // every code point with an outline gets its URL
    const char* line;
};

// Without an icon font here, what draws each icon is decided by the mode alone.
TEST(GlyphsMode, TracedSourceAndInventoryFollowTheMode)
{
    // The 24 code points are the 23 with outlines plus kNoOutline. In auto mode without a font
    // that makes 23 traced and 1 tofu; forcing the font rules outlines out, so all 24 are tofu. An
    // override replaces the families passed in: the report names Foo//Bar, its blank entry showing
    // as nothing between the slashes. An empty family list yields no URLs and the single word
    // "pictures".
    const InventoryCase cases[] = {
        {"auto", "auto", kIconFonts, true,
         "mode=auto font=none of Segoe Fluent Icons/Segoe MDL2 Assets codepoints=24 "
         "unavailable=24 traced=23 tofu=1"},
        {"font", "font", kIconFonts, false,
         "mode=font font=none of Segoe Fluent Icons/Segoe MDL2 Assets codepoints=24 "
         "unavailable=24 traced=0 tofu=24"},
        {"traced", "traced", {QStringLiteral("DejaVu Sans")}, true,
         "mode=traced font=DejaVu Sans codepoints=24 unavailable=24 traced=23 tofu=1"},
        {"absent override", "Foo,  ,Bar", kIconFonts, true,
         "mode=auto font=none of Foo//Bar codepoints=24 unavailable=24 traced=23 tofu=1"},
        {"mac", "auto", {}, false, "pictures"},
    };
    for (const InventoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Besides the mode, the font answer for each code point is kept, and the cases ask for the
        // same code points with different families.
        runInFreshProcess([&c] {
            Glyphs::setMode(QString::fromLatin1(c.option));
            QList<int> codePoints = outlinedCodePoints();
            for (const int codePoint : codePoints) {
                const QString url = Glyphs::tracedSource(c.families, codePoint, Qt::black);
                EXPECT_EQ(url.isEmpty(), !c.outlinesDraw) << Glyphs::hex(codePoint).toStdString();
            }
            // Added only after the loop, which expects the same answer for every code point in the
            // list.
            codePoints << kNoOutline;
            EXPECT_EQ(Glyphs::tracedSource(c.families, kNoOutline, Qt::black), QString());
            EXPECT_EQ(Glyphs::inventory(c.families, codePoints), QString::fromLatin1(c.line));
        });
    }
}

// Code points of ordinary characters that no other test asks for: the answer for a code point
// is kept for the process.
TEST(GlyphsFont, AnInstalledFamilyDrawsItsOwnCharacters)
{
    // This test needs DejaVu Sans on the machine that runs it.
    const QString installed = QStringLiteral("DejaVu Sans");
    EXPECT_TRUE(Glyphs::rawFont(installed).isValid());
    // fontconfig answers these with DejaVu: substituted, so not installed.
    EXPECT_FALSE(Glyphs::rawFont(QStringLiteral("Arial")).isValid());
    EXPECT_FALSE(Glyphs::rawFont(QStringLiteral("Segoe MDL2 Assets")).isValid());

    const QStringList families = {QStringLiteral("Arial"), installed};
    // Arial comes first but is not installed, so the search moves on to the next family.
    EXPECT_EQ(Glyphs::fontFor(families, 'Q'), installed);
    // The font itself can draw the character, so there is no outline URL.
    EXPECT_EQ(Glyphs::tracedSource(families, 'Q', Qt::black), QString());
    // The first answer stands, whatever a later call names.
    EXPECT_EQ(Glyphs::fontFor({}, 'Q'), installed);
    // The order of these two calls matters. The first finds no font for 'R' and that answer is
    // kept, so the second stays empty even though its list holds an installed family.
    EXPECT_EQ(Glyphs::fontFor(kIconFonts, 'R'), QString());
    EXPECT_EQ(Glyphs::fontFor(families, 'R'), QString());
    // 'Q' has its font. 'R' is unavailable through the kept answer and has no outline either,
    // hence one tofu.
    EXPECT_EQ(Glyphs::inventory(families, {'Q', 'R'}).toStdString(),
              "mode=auto font=DejaVu Sans codepoints=2 unavailable=1 traced=0 tofu=1");
}

// Gives each test an engine of its own with the provider installed, so images can be requested
// without a window or any QML.
class GlyphProvider : public testing::Test
{
protected:
    GlyphProvider() { Glyphs::install(&m_engine); }

    QImage request(const QString& id, QSize requested, QSize* size = nullptr)
    {
        // imageProvider returns the base class, and the static cast is unchecked: it holds only
        // while "glyph" is registered as a QQuickImageProvider.
        auto* provider = static_cast<QQuickImageProvider*>(m_engine.imageProvider("glyph"));
        return provider->requestImage(id, size, requested);
    }

private:
    QQmlEngine m_engine;
};

// Premultiplied pixels read back as their colour and alpha, within rounding.
void expectPixel(const QImage& image, QPoint at, QColor wanted)
{
    const QColor got = image.pixelColor(at);
    EXPECT_NEAR(got.alpha(), wanted.alpha(), 2) << at.x() << "," << at.y();
    // A fully transparent premultiplied pixel has lost its colour, so only its alpha can be
    // compared.
    if (wanted.alpha() == 0)
        return;
    // Premultiplying loses precision as alpha falls. At alpha 128 one stored step is 255/128,
    // about 2, once read back, which the tolerance of 3 covers.
    EXPECT_NEAR(got.red(), wanted.red(), 3) << at.x() << "," << at.y();
    EXPECT_NEAR(got.green(), wanted.green(), 3) << at.x() << "," << at.y();
    EXPECT_NEAR(got.blue(), wanted.blue(), 3) << at.x() << "," << at.y();
}

TEST_F(GlyphProvider, RendersTheOutlineSquareInTheTint)
{
    struct Case
    {
        QSize requested;
        int side;
        const char* tint;
        QColor inside;
    };
    // The side is the larger requested dimension, so 24 by 40 gives 40. It is capped at 512, as
    // 1000 by 10 shows, and falls back to 32 when neither dimension is positive. A tint that
    // cannot be parsed draws in black.
    const Case cases[] = {
        {QSize(0, 0), 32, "ff3366cc", QColor(0x33, 0x66, 0xcc)},
        {QSize(24, 40), 40, "80ff0000", QColor(0xff, 0, 0, 0x80)},
        {QSize(1000, 10), 512, "ff00ff00", QColor(0, 0xff, 0)},
        {QSize(-1, -1), 32, "not a colour", QColor(Qt::black)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tint);
        QSize size;
        // The minimise bar runs across the middle of its square.
        const QImage image = request(QStringLiteral("E921/") + QLatin1String(c.tint), c.requested,
                                     &size);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(c.side, c.side));
        EXPECT_EQ(size, image.size());
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        expectPixel(image, QPoint(c.side / 2, c.side / 2), c.inside);
        // A quarter of the way down is clear of the bar: for side 32 the bar is sampled at (16,
        // 16) and the empty ground at (16, 8).
        expectPixel(image, QPoint(c.side / 2, c.side / 4), QColor(0, 0, 0, 0));
        expectPixel(image, QPoint(1, 1), QColor(0, 0, 0, 0));
    }
}

TEST_F(GlyphProvider, APictureTakesTheTintWhereverItsResourceLies)
{
    // The tint is the id's last section: a picture's name may hold folders of its own.
    for (const char* name : {"ic_swoosh", "nested/ic_lone"}) {
        SCOPED_TRACE(name);
        const QImage image =
            request(QStringLiteral("picture/%1/ffff0000").arg(QLatin1String(name)), QSize());
        ASSERT_FALSE(image.isNull());
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Edge pixels are partly transparent and may be off by rounding; opaque ones must
                // match the tint exactly.
                if (pixel.alpha() < 255)
                    continue;
                ++drawn;
                EXPECT_EQ(pixel, QColor(Qt::red)) << x << "," << y;
            }
        }
        // Shows that the loop did compare some opaque pixels.
        EXPECT_GT(drawn, 0);
    }
}

TEST_F(GlyphProvider, MissingOutlineOrPictureIsWarnedAndNull)
{
    struct Case
    {
        const char* id;
        const char* warning;
    };
    for (const Case& c : {Case{"E000/ff000000", "no traced outline for U+E000"},
                          Case{"picture/ic_nothing/ff000000", "no picture called ic_nothing"}}) {
        // A new log for each case, so a warning from the case before cannot satisfy this one.
        const LogLines log;
        EXPECT_TRUE(request(QString::fromLatin1(c.id), QSize(16, 16)).isNull()) << c.id;
        // Qt may add a line of its own about the missing file.
        EXPECT_TRUE(log.texts().contains(
            LogLines::line(TrayLog::Warning, "glyph", QString::fromLatin1(c.warning))))
            << c.id;
    }
}

} // namespace
} // namespace Vonari
