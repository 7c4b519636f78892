/*
 * Pins the literal tables of the two design languages and the accent shades read from a stored
 * byte record. Most tests loop over an array of expected rows and look each one up in the
 * definitions that SkinDefs hands out by reference, while the parameterised suites turn each row
 * into a named test of its own. Where the Windows build matters, the body runs in a fresh process
 * and sets the build before the definitions are first read there. The accent tests store a record
 * in a TestDesktop first and only then call accentPalette, comparing its seven shades with the
 * stored ones or with a single substitute colour.
 */
#include "SkinWatch.h"

#include "skin/AccentPalette.h"
#include "skin/SkinDefs.h"
#include "support/TestDesktop.h"
#include "support/WindowTests.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The two design languages' literal tables, and the accent shades read from the registry.

namespace Vonari {
namespace {

using SkinDefs::Definition;

// Holds the definition as a function pointer, so filling the table at start-up builds no
// definition; the record is fetched when the test calls through it.
struct DefinitionCounts
{
    const char* name;
    const Definition& (*definition)();
    int dark;
    int light;
    int metrics;
    int types;
    int motions;
    int glyphs;
    int words;
    int iconFonts;
};

// The counts are exact, so adding or removing an entry in a definition means changing its row
// here. The mac row expects no light colours, which matches its followsScheme being false, and no
// icon fonts.
const DefinitionCounts kDefinitionCounts[] = {
    {"mac", SkinDefs::mac, 49, 0, 117, 8, 2, 8, 8, 0},
    {"winui", SkinDefs::winui, 49, 49, 117, 8, 2, 25, 8, 2},
};

TEST(SkinDefinitions, EveryMapHoldsItsCount)
{
    for (const DefinitionCounts& c : kDefinitionCounts) {
        SCOPED_TRACE(c.name);
        const Definition& d = c.definition();
        EXPECT_EQ(d.dark.size(), c.dark);
        EXPECT_EQ(d.light.size(), c.light);
        EXPECT_EQ(d.metric.size(), c.metrics);
        EXPECT_EQ(d.type.size(), c.types);
        EXPECT_EQ(d.motion.size(), c.motions);
        EXPECT_EQ(d.glyph.size(), c.glyphs);
        EXPECT_EQ(d.word.size(), c.words);
        EXPECT_EQ(d.iconFonts.size(), c.iconFonts);
        // Both languages name the same roles, metrics, type roles, motions and words.
        EXPECT_EQ(d.dark.keys(), SkinDefs::winui().light.keys());
        // QMap::keys() comes back sorted, so comparing the lists compares the key sets whatever
        // the insertion order. For the mac row this line compares a map with itself; the winui row
        // does the real check. Glyphs are not compared by key, since one language has 8 and the
        // other 25.
        EXPECT_EQ(d.metric.keys(), SkinDefs::mac().metric.keys());
        EXPECT_EQ(d.type.keys(), SkinDefs::mac().type.keys());
        EXPECT_EQ(d.word.keys(), SkinDefs::mac().word.keys());
    }
}

TEST(SkinDefinitions, IdentityOfEachLanguage)
{
    const Definition& mac = SkinDefs::mac();
    EXPECT_EQ(mac.name, QStringLiteral("mac"));
    EXPECT_EQ(mac.title, QStringLiteral("macOS"));
    EXPECT_EQ(mac.family, 0);
    EXPECT_TRUE(mac.controlsStyle.isEmpty());
    EXPECT_EQ(mac.material, Backdrop::Vibrancy);
    EXPECT_FALSE(mac.followsScheme);

    const Definition& winui = SkinDefs::winui();
    EXPECT_EQ(winui.name, QStringLiteral("winui"));
    EXPECT_EQ(winui.title, QStringLiteral("Windows 11"));
    EXPECT_EQ(winui.family, 1);
    EXPECT_EQ(winui.controlsStyle, QStringLiteral("FluentWinUI3"));
    EXPECT_EQ(winui.material, Backdrop::Acrylic);
    EXPECT_TRUE(winui.followsScheme);
    // List comparison is order-sensitive: the Fluent font has to come first and the MDL2 one
    // second.
    EXPECT_EQ(winui.iconFonts, (QStringList{QStringLiteral("Segoe Fluent Icons"),
                                            QStringLiteral("Segoe MDL2 Assets")}));
    // The same record on every call.
    EXPECT_EQ(&SkinDefs::winui(), &winui);
    // Comparing addresses proves that the accessor returns one lasting object, which is what lets
    // other tests keep references to it and compare find() results by pointer.
    EXPECT_EQ(&SkinDefs::mac(), &mac);
}

// There is no light value for mac, because that definition's light map is empty.
enum class Scheme { MacDark, WinuiDark, WinuiLight };

// Returns a reference into the definition, not a copy. ColourSpots relies on this: it calls the
// function twice and compares an iterator from one call with the end of the other, which only
// makes sense on the same map.
const QMap<QString, QColor>& colours(Scheme scheme)
{
    switch (scheme) {
    case Scheme::MacDark: return SkinDefs::mac().dark;
    case Scheme::WinuiDark: return SkinDefs::winui().dark;
    // Leaves the switch for the final return, so the function has a return value on every path.
    case Scheme::WinuiLight: break;
    }
    return SkinDefs::winui().light;
}

// Red, green and blue are on the 0 to 255 scale, while alpha is a fraction from 0 to 1. An alpha
// byte is therefore divided in the table: 0x33 / 255.0 is 51 / 255, or 0.2.
struct ColourSpot
{
    Scheme scheme;
    const char* role;
    int red;
    int green;
    int blue;
    double alpha;
};

// W/a and B/a are float alphas; the winui texts carry the alpha first.
const ColourSpot kColourSpots[] = {
    {Scheme::MacDark, "surface", 0x1E, 0x1E, 0x20, 1.0},
    {Scheme::MacDark, "tint", 0, 0, 0, 0.0},
    {Scheme::MacDark, "surfaceBorder", 255, 255, 255, 0.12},
    {Scheme::MacDark, "statusIdle", 255, 255, 255, 0.261},
    {Scheme::MacDark, "textHtmlDim", 255, 255, 255, 0.498},
    {Scheme::MacDark, "mistFillHover", 0, 0, 0, 0.4},
    {Scheme::MacDark, "knobBorder", 0, 0, 0, 0.15},
    {Scheme::MacDark, "accent", 0x00, 0x7A, 0xFF, 1.0},
    {Scheme::MacDark, "closePressed", 0, 0, 0, 0.0},
    {Scheme::WinuiDark, "surface", 0x20, 0x20, 0x20, 1.0},
    {Scheme::WinuiDark, "tint", 0x20, 0x20, 0x20, 0xF2 / 255.0},
    {Scheme::WinuiDark, "surfaceBorder", 0, 0, 0, 0x33 / 255.0},
    {Scheme::WinuiDark, "accent", 0x60, 0xCD, 0xFF, 1.0},
    {Scheme::WinuiDark, "mistGlow", 0, 0, 0, 0.0},
    {Scheme::WinuiLight, "surface", 0xF3, 0xF3, 0xF3, 1.0},
    {Scheme::WinuiLight, "fillHover", 0xF9, 0xF9, 0xF9, 0x80 / 255.0},
    {Scheme::WinuiLight, "text", 0, 0, 0, 0xE4 / 255.0},
    {Scheme::WinuiLight, "closePressed", 0xC4, 0x2B, 0x1C, 0xE6 / 255.0},
    {Scheme::WinuiLight, "layerAlt", 255, 255, 255, 1.0},
};

TEST(SkinDefinitions, ColourSpots)
{
    for (const ColourSpot& c : kColourSpots) {
        SCOPED_TRACE(std::string(c.role) + " in scheme " + std::to_string(int(c.scheme)));
        const auto found = colours(c.scheme).constFind(QString::fromLatin1(c.role));
        // A missing role has to end the test here, since the next line would dereference the end
        // iterator.
        ASSERT_NE(found, colours(c.scheme).cend());
        const QColor colour = found.value();
        EXPECT_EQ(colour.red(), c.red);
        EXPECT_EQ(colour.green(), c.green);
        EXPECT_EQ(colour.blue(), c.blue);
        // QColor keeps alpha in 16 bits, a step of about 0.000015, so the tolerance allows for
        // storage rounding but not for a detour through 8 bits. For example, 0.261 rounded to a
        // byte is 67 / 255 = 0.2627, which is off by 0.0017 and fails.
        EXPECT_NEAR(colour.alphaF(), c.alpha, 1e-4);
    }
}

// One metric with its expected value in both languages. Negative values are legitimate, as in
// switchNudgeRight and sliderTopMargin.
struct MetricSpot
{
    const char* name;
    int mac;
    int winui;
};

// One metric of each group.
const MetricSpot kMetricSpots[] = {
    {"popupWidth", 298, 360},      {"statusLift", 1, 0},        {"sectionIconY", 27, 32},
    {"labelIndent", 48, 44},       {"switchNudgeRight", -9, 0}, {"sliderTopMargin", -5, 16},
    {"tileHairLift", 6, 0},        {"layerPadding", 13, 16},    {"footerHeight", 39, 48},
    {"buttonPadBottom", 3, 6},     {"pageInset", 14, 24},       {"choiceColumns", 1, 3},
    {"cardHeight", 32, 68},        {"sheetWidth", 710, 640},    {"captionButton", 0, 46},
    {"dialogButtonGap", 10, 8},    {"lineCaption", 0, 16},
};

TEST(SkinDefinitions, MetricSpots)
{
    for (const MetricSpot& c : kMetricSpots) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // QMap::value() gives 0 for an absent key, and several expected values are 0, so presence
        // is checked first. Only mac is asked, because EveryMapHoldsItsCount already requires both
        // languages to have the same metric names.
        ASSERT_TRUE(SkinDefs::mac().metric.contains(name));
        EXPECT_EQ(SkinDefs::mac().metric.value(name), c.mac);
        EXPECT_EQ(SkinDefs::winui().metric.value(name), c.winui);
    }
    // The mac language has no grid and takes the font's own leading everywhere.
    const QMap<QString, int>& mac = SkinDefs::mac().metric;
    // The default of -1 keeps a missing metric apart from a stored 0; the loop below does the same
    // with names such as "lineTitle" and "lineH1".
    EXPECT_EQ(mac.value(QStringLiteral("grid"), -1), 0);
    for (const char* role : {"Title", "H1", "H2", "H3", "H4", "Body", "Caption", "Small"})
        EXPECT_EQ(mac.value(QStringLiteral("line") + QLatin1StringView(role), -1), 0) << role;
}

// An empty family list means that the role names no family.
struct TypeSpot
{
    const char* language;
    const char* role;
    QStringList families;
    int pixels;
    int weight;
    double spacing; // 0: not set
};

const TypeSpot kTypeSpots[] = {
    {"mac", "h1", {QStringLiteral("Baskerville")}, 27, 400, -1.96},
    {"mac", "body", {}, 13, 500, -0.097},
    {"mac", "title", {}, 24, 700, 0},
    {"winui",
     "title",
     {QStringLiteral("Segoe UI Variable Display"), QStringLiteral("Segoe UI")},
     28,
     600,
     0},
    {"winui",
     "caption",
     {QStringLiteral("Segoe UI Variable Small"), QStringLiteral("Segoe UI")},
     12,
     400,
     0},
};

// Shared by the checks on stored type roles and on SkinDefs::font itself, so both are held to the
// same reading of families, size, weight and spacing.
void expectFont(const QFont& font, const QStringList& families, int pixels, int weight,
                double spacing)
{
    // QStringList::value(0) yields an empty string for an empty list, where indexing would be out
    // of range.
    EXPECT_EQ(font.family(), families.value(0));
    EXPECT_EQ(font.families(), families);
    EXPECT_EQ(font.pixelSize(), pixels);
    EXPECT_EQ(font.weight(), weight);
    if (spacing == 0) {
        // The resolve mask records which attributes were set explicitly. Setting the spacing to 0
        // would also read back as 0 but would raise this bit, so the check insists that the
        // spacing was never touched.
        EXPECT_FALSE(font.resolveMask() & QFont::LetterSpacingResolved);
        EXPECT_EQ(font.letterSpacing(), 0);
    } else {
        EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
        // Qt keeps the spacing in 1/64 px.
        EXPECT_NEAR(font.letterSpacing(), spacing, 1.0 / 64);
    }
}

TEST(SkinDefinitions, TypeRolesAndMotion)
{
    for (const TypeSpot& c : kTypeSpots) {
        SCOPED_TRACE(std::string(c.language) + " " + c.role);
        const Definition* d = SkinDefs::find(QString::fromLatin1(c.language));
        // find() returns null for a name it does not know, so a mistyped language in the table
        // stops the test instead of crashing it.
        ASSERT_NE(d, nullptr);
        expectFont(d->type.value(QString::fromLatin1(c.role)), c.families, c.pixels, c.weight,
                   c.spacing);
    }
    EXPECT_EQ(SkinDefs::mac().motion.value(QStringLiteral("duration")), 150);
    EXPECT_EQ(SkinDefs::winui().motion.value(QStringLiteral("duration")), 167);
    EXPECT_EQ(SkinDefs::mac().motion.value(QStringLiteral("durationFast")), 100);
    EXPECT_EQ(SkinDefs::winui().motion.value(QStringLiteral("durationFast")), 83);
}

TEST(SkinDefinitions, GlyphsAndWords)
{
    const QMap<QString, QString>& mac = SkinDefs::mac().glyph;
    EXPECT_EQ(mac.value(QStringLiteral("display")), QStringLiteral("qrc:/ic_screen.png"));
    EXPECT_EQ(mac.value(QStringLiteral("fit")), QStringLiteral("qrc:/ic_screen.png"));
    EXPECT_EQ(mac.value(QStringLiteral("warmth")), QStringLiteral("qrc:/ic_ember.png"));
    // The glyph sets differ between the languages, so a caller cannot assume that a name found in
    // one exists in the other.
    EXPECT_FALSE(mac.contains(QStringLiteral("network")));

    const QMap<QString, QString>& winui = SkinDefs::winui().glyph;
    EXPECT_EQ(winui.value(QStringLiteral("settings")), QString(QChar(0xE713)));
    EXPECT_EQ(winui.value(QStringLiteral("startup")), winui.value(QStringLiteral("exit")));
    EXPECT_EQ(winui.value(QStringLiteral("display")), winui.value(QStringLiteral("extend")));
    EXPECT_EQ(winui.value(QStringLiteral("clipboard")), QString(QChar(0xF0E3)));
    // Collects the values to count how many are different; iterating a QMap directly visits its
    // values, not its keys.
    QSet<QString> distinct;
    for (const QString& glyph : winui) {
        // One UTF-16 unit per glyph, so no icon may be a surrogate pair or a longer string.
        EXPECT_EQ(glyph.size(), 1);
        distinct.insert(glyph);
    }
    // Of the 25 winui glyphs, startup repeats exit and display repeats extend, which leaves 25 - 2
    // = 23. Any further accidental duplicate lowers the number and fails here.
    EXPECT_EQ(distinct.size(), 23);

    const QString thisComputer = QStringLiteral("thisComputer");
    EXPECT_EQ(SkinDefs::mac().word.value(thisComputer), QStringLiteral("This Mac"));
    EXPECT_EQ(SkinDefs::winui().word.value(thisComputer), QStringLiteral("this PC"));
    EXPECT_EQ(SkinDefs::mac().word.value(QStringLiteral("separateDisplay")),
              QStringLiteral("Use As Separate Display"));
    EXPECT_EQ(SkinDefs::winui().word.value(QStringLiteral("settingsApp")),
              QStringLiteral("Windows Settings"));
}

TEST(SkinDefinitions, FindNamesAndDefault)
{
    struct Case
    {
        const char* name;
        const Definition* expected;
    };
    // Names match exactly, including case: "mac" is found but "Mac" gives null. The results are
    // compared by address, so find() has to return the same records as the accessors.
    for (const Case& c : {Case{"winui", &SkinDefs::winui()}, Case{"mac", &SkinDefs::mac()},
                          Case{"Mac", nullptr}, Case{"", nullptr}, Case{"fluent", nullptr}})
        EXPECT_EQ(SkinDefs::find(QString::fromLatin1(c.name)), c.expected) << c.name;
    // The order of the names is part of the check, and the default is the second of them, not the
    // first.
    EXPECT_EQ(SkinDefs::names(), (QStringList{QStringLiteral("mac"), QStringLiteral("winui")}));
    EXPECT_EQ(SkinDefs::defaultName(), QStringLiteral("winui"));
}

// The first call covers the no-family, no-spacing path and the second covers both being set. The
// last shows that the primary family is the head of the list.
TEST(SkinDefinitions, FontBuildsFamilySizeWeightAndSpacing)
{
    expectFont(SkinDefs::font({}, 13, 500, 0), {}, 13, 500, 0);
    const QStringList text = {QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Segoe UI")};
    expectFont(SkinDefs::font(text, 14, 600, -1.96), text, 14, 600, -1.96);
    EXPECT_EQ(SkinDefs::font(text, 14, 600, 0).family(), QStringLiteral("Segoe UI Variable Text"));
}

struct BuildMetrics
{
    const char* name;
    uint32_t build;
    // Parallel to kBuildDependent: value[i] belongs to the name at index i. The array size, that
    // name list and the loop bound of 7 have to change together.
    int value[7];
};

constexpr const char* kBuildDependent[] = {"surfaceRadius", "surfaceBorderWidth", "captionHeight",
                                           "captionButton", "captionGlyph", "captionIcon",
                                           "captionPad"};

// An old build and an unreadable one, given as 0, both expect 0 for all seven metrics.
const BuildMetrics kBuildMetrics[] = {
    {"Build22621", 22621, {8, 1, 32, 46, 10, 16, 16}},
    {"Build9600", 9600, {0, 0, 0, 0, 0, 0, 0}},
    {"Unreadable", 0, {0, 0, 0, 0, 0, 0, 0}},
};

class SkinDefinitionBuild : public testing::TestWithParam<BuildMetrics>
{
};

TEST_P(SkinDefinitionBuild, SevenWinuiMetricsFollowTheBuild)
{
    const BuildMetrics& c = GetParam();
    // The definition is a single record per process, so each build needs a new process, and the
    // build has to be set before the first call to winui().
    runInFreshProcessOn("offscreen", [&c] {
        const TestDesktop desktop;
        setBuild(c.build);
        for (int i = 0; i < 7; ++i) {
            const QString name = QString::fromLatin1(kBuildDependent[i]);
            EXPECT_EQ(SkinDefs::winui().metric.value(name, -1), c.value[i]) << kBuildDependent[i];
        }
        // Two controls that must hold on every build in the table: a winui metric outside the
        // seven, and the mac value of a name that does vary for winui.
        EXPECT_EQ(SkinDefs::winui().metric.value(QStringLiteral("grid")), 4);
        EXPECT_EQ(SkinDefs::mac().metric.value(QStringLiteral("surfaceRadius")), 6);
    });
}

// The generator turns the row's name into the test's suffix, so names must be unique and made of
// letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(SkinDefinitions, SkinDefinitionBuild, testing::ValuesIn(kBuildMetrics),
                         [](const auto& info) { return std::string(info.param.name); });

// Forces the record to an exact length: a smaller size cuts bytes off the end, a larger one
// appends 0x55 filler.
std::string record(const QList<QColor>& colours, size_t size)
{
    std::string bytes = TestDesktop::accentRecord(colours);
    bytes.resize(size, '\x55');
    return bytes;
}

// Puts a darker shade ahead of the lightest one, which breaks the light-to-dark order that a valid
// record must have.
QList<QColor> swappedFirstTwo()
{
    QList<QColor> colours = kBlueAccentShades;
    colours.swapItemsAt(0, 1);
    return colours;
}

// Two neighbours of equal lightness are still accepted, so the order check must not be a strict
// one.
QList<QColor> equalNeighbours()
{
    QList<QColor> colours = kBlueAccentShades;
    colours[2] = QColor(0xED, 0xB9, 0x76); // the same lightness as its neighbour above
    return colours;
}

// The store step is a function because the desktop it writes to exists only once the test is
// running.
struct AccentCase
{
    const char* name;
    std::function<void(TestDesktop&)> store;
    bool valid;
    QList<QColor> storedForValid; // the record's colours when valid
};

const QColor kFallback(0x12, 0x34, 0x56);

void storeShades(TestDesktop& desktop, size_t size)
{
    desktop.setAccentBytes(record(kBlueAccentShades, size));
}

// The length limits are tested on both sides: 28 and 64 bytes are accepted, 27 and 65 are not. An
// unordered or absent record is rejected too.
const AccentCase kAccentCases[] = {
    {"Darkening32Bytes", [](TestDesktop& d) { storeShades(d, 32); }, true, kBlueAccentShades},
    {"Exactly28Bytes", [](TestDesktop& d) { storeShades(d, 28); }, true, kBlueAccentShades},
    {"Exactly64Bytes", [](TestDesktop& d) { storeShades(d, 64); }, true, kBlueAccentShades},
    {"EqualNeighbours", [](TestDesktop& d) { d.setAccentBytes(record(equalNeighbours(), 32)); },
     true, equalNeighbours()},
    {"FirstTwoSwapped", [](TestDesktop& d) { d.setAccentBytes(record(swappedFirstTwo(), 32)); },
     false, {}},
    {"Only27Bytes", [](TestDesktop& d) { storeShades(d, 27); }, false, {}},
    {"MoreThan64Bytes", [](TestDesktop& d) { storeShades(d, 65); }, false, {}},
    {"NoRecord", [](TestDesktop&) {}, false, {}},
};

class AccentShades : public testing::TestWithParam<AccentCase>
{
};

TEST_P(AccentShades, FromTheRecordOrTheFallback)
{
    const AccentCase& c = GetParam();
    TestDesktop desktop;
    c.store(desktop);
    const AccentPalette palette = accentPalette(kFallback);
    EXPECT_EQ(palette.valid, c.valid);
    const QList<QColor> shades = {palette.accent, palette.light1, palette.light2, palette.light3,
                                  palette.dark1,  palette.dark2,  palette.dark3};
    const QList<QColor>& s = c.storedForValid;
    // A record runs light3, light2, light1, accent, dark1, dark2, dark3, while the list above
    // starts with the accent, hence the indices 3, 2, 1, 0, 4, 5, 6. The stored list is indexed
    // only when the case is valid, as it is empty otherwise. An invalid record gives the fallback
    // seven times.
    const QList<QColor> expected =
        c.valid ? QList<QColor>{s[3], s[2], s[1], s[0], s[4], s[5], s[6]}
                : QList<QColor>(7, kFallback);
    EXPECT_EQ(shades, expected);
}

INSTANTIATE_TEST_SUITE_P(SkinDefinitions, AccentShades, testing::ValuesIn(kAccentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkinDefinitions, BeforeWindows10AnImplausibleRecordIsOrange)
{
    runInFreshProcessOn("offscreen", [] {
        TestDesktop desktop;
        setBuild(9600);
        desktop.setAccentBytes(record(swappedFirstTwo(), 32));
        const QColor orange(255, 136, 0);
        // Two different fallbacks give the same orange, which shows that on this build the
        // argument is ignored for an implausible record.
        for (const QColor& fallback : {kFallback, QColor(Qt::white)}) {
            const AccentPalette palette = accentPalette(fallback);
            EXPECT_FALSE(palette.valid);
            for (const QColor& shade : {palette.accent, palette.light1, palette.light2,
                                        palette.light3, palette.dark1, palette.dark2,
                                        palette.dark3})
                EXPECT_EQ(shade, orange);
        }
        // A plausible record stands there too.
        desktop.setAccentPalette(kBlueAccentShades);
        // The same process now gets a valid palette, so accentPalette reads the record on each
        // call instead of keeping the first answer.
        EXPECT_TRUE(accentPalette(kFallback).valid);
        EXPECT_EQ(accentPalette(kFallback).accent, kBlueAccentShades[3]);
    });
}

} // namespace
} // namespace Vonari
