/*
 * Pins the exact strings a skin returns or logs. Cases that build a skin run in a fresh process
 * and set up the simulated desktop before the constructor, because the skin takes its scheme and
 * accent from there. The name choice and the help text come from static functions and need no
 * desktop. Log output is compared as one joined text, so an extra, missing or reordered line fails
 * just like a wrong one.
 */
#include "FramedMachine.h"
#include "SkinWatch.h"
#include "support/LogLines.h"

#include "skin/Skin.h"
#include "support/TestDesktop.h"
#include "support/WindowTests.h"

#include <gtest/gtest.h>

#include <string>

// What the skin answers in words: colours for rich text, icon sources, the --skin option, its
// help line and its report.

namespace Vonari {
namespace {

constexpr char kTextPlatform[] = "offscreen";

TEST(SkinText, HtmlIconsAndCodePoints)
{
    runInFreshProcessOn(kTextPlatform, [] {
        TestDesktop desktop;
        desktop.setAppsLight(true);
        const Skin winui(SkinDefs::winui(), Skin::App);
        ASSERT_EQ(colourOf(winui, "surface"), QColor(0xF3, 0xF3, 0xF3));

        // Rich text has no alpha: a translucent colour is laid over the surface.
        EXPECT_EQ(winui.html(QColor(0x1E, 0x1E, 0x20)), QStringLiteral("#1e1e20"));
        // Black at alpha 128 leaves 127/255 of the surface's 0xF3: 243 x 127 / 255 is about 121,
        // which is 0x79 in each channel.
        EXPECT_EQ(winui.html(QColor(0, 0, 0, 128)), QStringLiteral("#797979"));
        // At alpha 0 nothing of the red is left, so the surface's own colour comes back.
        EXPECT_EQ(winui.html(QColor(255, 0, 0, 0)), QStringLiteral("#f3f3f3"));

        const QColor red(255, 0, 0);
        // An unknown icon name gives an empty string, with no fallback icon.
        EXPECT_EQ(winui.glyphSource(QStringLiteral("nothing"), red), QString());
        // No icon font is installed here, so the outline draws the icon.
        EXPECT_EQ(winui.glyphSource(QStringLiteral("warning"), red),
                  QStringLiteral("image://glyph/E7BA/ffff0000"));
        // The picture's name stands where an outline has its code point. The colour comes last in
        // both, alpha first, so opaque red is ffff0000.
        EXPECT_EQ(winui.tintedImage(QStringLiteral("ic_gear"), red),
                  QStringLiteral("image://glyph/picture/ic_gear/ffff0000"));

        const QList<int> codePoints = winui.glyphCodePoints();
        // The report test below expects the same number as codepoints=23, so a new icon changes
        // both.
        EXPECT_EQ(codePoints.size(), 23);
        // In key order: "brightness", "captionClose", ...
        EXPECT_EQ(codePoints.value(0), 0xE706);
        EXPECT_EQ(codePoints.value(1), 0xE8BB);
        // Counting, not just finding, also catches a code point that is listed twice.
        EXPECT_EQ(codePoints.count(0xE7E8), 1);

        const Skin mac(SkinDefs::mac(), Skin::Night);
        // A picture is no icon-font character.
        EXPECT_EQ(mac.glyphSource(QStringLiteral("settings"), red), QString());
        // The map still holds the picture's address under this name, although glyphSource()
        // answers with an empty string for it.
        EXPECT_EQ(mac.glyph().value(QStringLiteral("settings")).toString(),
                  QStringLiteral("qrc:/ic_gear.png"));
        EXPECT_EQ(mac.iconFont(), QString());
        // This is the font the skin asks for first, installed or not; the report below gives
        // font=none for the same skin.
        EXPECT_EQ(winui.iconFont(), QStringLiteral("Segoe Fluent Icons"));
        EXPECT_EQ(winui.word().value(QStringLiteral("thisComputer")).toString(),
                  QStringLiteral("this PC"));
    });
}

struct ChooseCase
{
    const char* name;
    QStringList arguments;
    // The name chooseName() must return; for a rejected value that is the default, winui.
    const char* chosen;
    const char* unknown; // the name warned about, or null
};

// The last --skin= decides even when its value is empty, so mac followed by an empty value gives
// winui. An empty value is silent. A value that is no known name is warned about and quoted as
// typed, as with Mac.
const ChooseCase kChooseCases[] = {
    {"LastWins", {QStringLiteral("--skin=mac"), QStringLiteral("--skin=winui")}, "winui", nullptr},
    {"LastWinsTheOtherWay", {QStringLiteral("--skin=winui"), QStringLiteral("--skin=mac")}, "mac",
     nullptr},
    {"NoOption", {QStringLiteral("Vonari"), QStringLiteral("--verbose")}, "winui", nullptr},
    {"EmptyValue", {QStringLiteral("--skin=")}, "winui", nullptr},
    {"EmptyLastValue", {QStringLiteral("--skin=mac"), QStringLiteral("--skin=")}, "winui",
     nullptr},
    {"OptionIsCaseSensitive", {QStringLiteral("--SKIN=mac")}, "winui", nullptr},
    {"NameIsCaseSensitive", {QStringLiteral("--skin=Mac")}, "winui", "Mac"},
    {"UnknownName", {QStringLiteral("--skin=fluent")}, "winui", "fluent"},
};

TEST(SkinText, ChooseNameFromTheArguments)
{
    for (const ChooseCase& c : kChooseCases) {
        SCOPED_TRACE(c.name);
        // A new LogLines for each row keeps one row's warning out of the next row's comparison.
        const LogLines log;
        EXPECT_EQ(Skin::chooseName(c.arguments), QString::fromLatin1(c.chosen));
        QStringList expected;
        if (c.unknown != nullptr)
            expected << LogLines::line(TrayLog::Warning, "skin",
                                       QStringLiteral("no skin called %1; known skins are mac, "
                                                      "winui. Using winui.")
                                           .arg(QString::fromLatin1(c.unknown)));
        // For a row without a warning the expected list is empty, so any line logged fails it.
        EXPECT_EQ(joined(log.texts()), joined(expected));
    }
}

TEST(SkinText, HelpLine)
{
    EXPECT_EQ(Skin::help(),
              QStringLiteral("  --skin=NAME    which design language to draw (mac|winui; default "
                             "winui)"));
}

TEST(SkinText, ReportWritesFourLinesUnderItsSection)
{
    // The scheme and accent are fixed before the skin is built, and the log is watched only after
    // that, so just the report's own lines are expected.
    runInFreshProcessOn(kTextPlatform, [] {
        TestDesktop desktop;
        desktop.setAppsLight(true);
        desktop.setAccentPalette(kBlueAccentShades);
        Skin skin(SkinDefs::winui(), Skin::App);
        const LogLines log;
        Skin::report(&skin);
        Skin::report(nullptr);
        const auto info = [](const char* text) {
            return LogLines::line(TrayLog::Info, "skin", QString::fromLatin1(text));
        };
        // The call with null adds nothing: the heading and the four lines all come from the first
        // call. The accent is the fifth of the seven blue shades, 005a9e. The surfaceFill is the
        // surface colour at alpha f2, while surface itself is opaque.
        EXPECT_EQ(joined(log.texts()),
                  joined({
                      LogLines::line(TrayLog::Info, "diag", QStringLiteral("---- skin ----")),
                      info("active=winui family=winui follow=app scheme=light highContrast=0 "
                           "material=acrylic windowFill=#00000000 surfaceFill=#f2f3f3f3 corner=0 "
                           "textRenderType=0 effects=1"),
                      info("surface=#fff3f3f3 text=#e4000000 secondary=#9e000000 "
                           "accent=#ff005a9e divider=#0f000000"),
                      info("tokens: 49 colours, 117 metrics, 8 type roles"),
                      info("icons: mode=auto font=none of Segoe Fluent Icons/Segoe MDL2 Assets "
                           "codepoints=23 unavailable=23 traced=23 tofu=0"),
                  }));
    });
}

} // namespace
} // namespace Vonari
