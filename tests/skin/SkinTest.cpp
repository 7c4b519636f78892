/*
 * Constructs skins on a simulated desktop and checks the colours, flags, palette and log lines
 * they end up with. A test first puts the desktop into a state, then creates the Skin, which
 * resolves its definition against that state in the constructor. Tests of later changes attach a
 * SkinWatch and a log capture after construction, alter the desktop, and call refresh() or send a
 * theme change, so that only the effects of that step are counted. Skins also share state across
 * the process, namely the application palette and the current app and shell skins, and the last
 * tests check who may touch it.
 */
#include "FramedMachine.h"
#include "SkinWatch.h"
#include "support/LogLines.h"

#include "skin/Skin.h"
#include "support/TestDesktop.h"
#include "support/WindowTests.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

// A skin resolved against the desktop: the scheme, the accent roles, the close reds, high
// contrast, and when a refresh rebuilds. Each case in a process of its own, since the window
// material and the build are read once a process.

namespace Vonari {
namespace {

// Qt's offscreen platform draws to no screen, so these cases need no display server.
constexpr char kSkinPlatform[] = "offscreen";

// Fixes the "skin" category, so an expectation states only the level and the text.
QString skinLine(int32_t level, const QString& text)
{
    return LogLines::line(level, "skin", text);
}

// An unset optional means that the setting is never written, which is a different case from
// writing false.
struct SchemeCase
{
    const char* name;
    const char* language;
    Skin::Follow follow;
    std::optional<bool> appsLight;
    std::optional<bool> taskbarLight;
    uint32_t build;
    bool dark;
};

// The mac language is dark throughout, as it has no light colours. For winui, App follows the apps
// setting and is light without one. Shell follows the taskbar setting and is dark without one, but
// on build 9600 or an unreadable build it is light even when the taskbar setting says dark. Night
// is dark whatever the desktop says.
const SchemeCase kSchemeCases[] = {
    {"MacAppOnALightDesktop", "mac", Skin::App, true, true, 22631, true},
    {"MacShellOnALightTaskbar", "mac", Skin::Shell, true, true, 22631, true},
    {"MacNight", "mac", Skin::Night, true, true, 22631, true},
    {"WinuiAppLightBesideADarkTaskbar", "winui", Skin::App, true, false, 22631, false},
    {"WinuiShellDarkBesideLightApps", "winui", Skin::Shell, true, false, 22631, true},
    {"WinuiNightOnALightDesktop", "winui", Skin::Night, true, true, 22631, true},
    {"WinuiAppDark", "winui", Skin::App, false, true, 22631, true},
    {"WinuiAppWithoutASetting", "winui", Skin::App, std::nullopt, false, 22631, false},
    {"WinuiShellLight", "winui", Skin::Shell, false, true, 22631, false},
    {"WinuiShellWithoutASettingIsDark", "winui", Skin::Shell, true, std::nullopt, 22631, true},
    {"WinuiShellBeforeWindows10", "winui", Skin::Shell, false, false, 9600, false},
    {"WinuiShellOnAnUnreadableBuild", "winui", Skin::Shell, false, false, 0, false},
};

class SkinScheme : public testing::TestWithParam<SchemeCase>
{
};

TEST_P(SkinScheme, DarkFromTheModeAndTheDesktop)
{
    const SchemeCase& c = GetParam();
    runInFreshProcessOn(kSkinPlatform, [&c] {
        TestDesktop desktop;
        desktop.setBuild(c.build);
        // Writes the setting only if the case has one; otherwise the desktop is left without it
        // and the skin's own default shows.
        if (c.appsLight)
            desktop.setAppsLight(*c.appsLight);
        if (c.taskbarLight)
            desktop.setTaskbarLight(*c.taskbarLight);
        const SkinDefs::Definition& definition = *SkinDefs::find(QString::fromLatin1(c.language));
        // Comes after all the desktop settings, since the constructor is what reads them and no
        // theme change follows.
        const Skin skin(definition, c.follow);
        EXPECT_EQ(skin.dark(), c.dark);
        // Checks a real colour as well as the flag, so dark() cannot disagree with the map the
        // colours were taken from.
        EXPECT_EQ(colourOf(skin, "surface"),
                  definitionColour(c.dark ? definition.dark : definition.light, "surface"));
    });
}

INSTANTIATE_TEST_SUITE_P(Skin, SkinScheme, testing::ValuesIn(kSchemeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Separates two inputs that can be present independently: the record of seven shades and the
// single system accent.
struct AccentRolesCase
{
    const char* name;
    const char* language;
    bool appsLight;
    bool record;
    QColor systemAccent;
    QColor accent;                    // "accent" as the skin paints it
    std::optional<QColor> trackFill;  // unset: the definition's
    const char* textOnAccentScheme;   // "light" or "dark": whose text-on-accent roles
    bool warns;
};

// With a record, winui paints shade 1 on dark and shade 4 on light, and the text roles follow the
// scheme. Without one it paints the accent itself, and the text roles follow the accent's own
// brightness: the dark (0, 50, 100) takes the light scheme's text even on a dark desktop, and the
// pale (200, 230, 255) takes the dark scheme's text on a light one.
const AccentRolesCase kAccentRolesCases[] = {
    {"RecordDarkTakesLight2", "winui", false, true, kBlueAccentShades[3], kBlueAccentShades[1],
     kBlueAccentShades[1], "dark", false},
    {"RecordLightTakesDark1", "winui", true, true, kBlueAccentShades[3], kBlueAccentShades[4],
     kBlueAccentShades[4], "light", false},
    {"NoRecordDarkAccentOnLight", "winui", true, false, QColor(0, 50, 100), QColor(0, 50, 100),
     QColor(0, 50, 100), "light", true},
    {"NoRecordDarkAccentOnDark", "winui", false, false, QColor(0, 50, 100), QColor(0, 50, 100),
     QColor(0, 50, 100), "light", true},
    {"NoRecordLightAccentOnLight", "winui", true, false, QColor(200, 230, 255),
     QColor(200, 230, 255), QColor(200, 230, 255), "dark", true},
    // The mac language takes the system accent as it is and keeps its own track.
    {"MacTakesTheAccentItself", "mac", true, true, kBlueAccentShades[3], kBlueAccentShades[3],
     std::nullopt, "dark", false},
};

class SkinAccentRoles : public testing::TestWithParam<AccentRolesCase>
{
};

TEST_P(SkinAccentRoles, AccentTrackAndTextOnAccent)
{
    const AccentRolesCase& c = GetParam();
    runInFreshProcessOn(kSkinPlatform, [&c] {
        TestDesktop desktop;
        desktop.setAppsLight(c.appsLight);
        if (c.record)
            desktop.setAccentPalette(kBlueAccentShades);
        desktop.setSystemAccent(c.systemAccent);
        const SkinDefs::Definition& definition = *SkinDefs::find(QString::fromLatin1(c.language));
        // Has to exist before the skin, because the warning is looked for among the lines logged
        // during construction.
        const LogLines log;
        const Skin skin(definition, Skin::App);

        EXPECT_EQ(colourOf(skin, "accent"), c.accent);
        const QMap<QString, QColor>& scheme = skin.dark() ? definition.dark : definition.light;
        // An unset trackFill means that the skin must leave the definition's own value alone, as
        // in the mac row.
        EXPECT_EQ(colourOf(skin, "trackFill"),
                  c.trackFill.value_or(definitionColour(scheme, "trackFill")));
        // The text roles can come from the opposite scheme to the one the skin is in, so this map
        // is chosen apart from the one above. A definition with no light colours uses its dark
        // map.
        const QMap<QString, QColor>& textScheme =
            QLatin1StringView(c.textOnAccentScheme) == QLatin1StringView("light") &&
                    !definition.light.isEmpty()
                ? definition.light
                : definition.dark;
        for (const char* role : {"textOnAccent", "textOnAccentSecondary", "textOnAccentDisabled"})
            EXPECT_EQ(colourOf(skin, role), definitionColour(textScheme, role)) << role;
        const QString warning = skinLine(TrayLog::Warning,
                                         QStringLiteral("the shell has no accent palette; painting "
                                                        "with the accent itself in both schemes"));
        // Looks for this one line only, so other lines logged during construction do not matter.
        // On failure the whole log is printed.
        EXPECT_EQ(log.texts().contains(warning), c.warns) << joined(log.texts());
    });
}

INSTANTIATE_TEST_SUITE_P(Skin, SkinAccentRoles, testing::ValuesIn(kAccentRolesCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CloseRedsCase
{
    const char* name;
    const char* language;
    uint32_t build;
    QColor hover;
    QColor pressed;
};

// The change falls between builds 21999 and 22000, so both sides of it are listed. The newer
// pressed red is the hover red at alpha 0xE6, about 0.9, whereas the older pair are two separate
// opaque colours. The mac row stays fully transparent on an old build, showing that the
// replacement applies to winui alone.
const CloseRedsCase kCloseRedsCases[] = {
    {"Winui19045", "winui", 19045, QColor(232, 17, 35), QColor(241, 112, 122)},
    {"Winui21999", "winui", 21999, QColor(232, 17, 35), QColor(241, 112, 122)},
    {"Winui22000", "winui", 22000, QColor(0xC4, 0x2B, 0x1C), QColor(0xC4, 0x2B, 0x1C, 0xE6)},
    {"Winui22631", "winui", 22631, QColor(0xC4, 0x2B, 0x1C), QColor(0xC4, 0x2B, 0x1C, 0xE6)},
    {"Mac19045", "mac", 19045, QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)},
};

class SkinCloseReds : public testing::TestWithParam<CloseRedsCase>
{
};

TEST_P(SkinCloseReds, OlderWindowsHasItsOwnReds)
{
    const CloseRedsCase& c = GetParam();
    runInFreshProcessOn(kSkinPlatform, [&c] {
        TestDesktop desktop;
        desktop.setBuild(c.build);
        // Night makes the winui skin dark without any scheme setting, so the build is the only
        // thing that varies between the winui rows.
        const Skin skin(*SkinDefs::find(QString::fromLatin1(c.language)), Skin::Night);
        EXPECT_EQ(colourOf(skin, "closeHover"), c.hover);
        EXPECT_EQ(colourOf(skin, "closePressed"), c.pressed);
    });
}

INSTANTIATE_TEST_SUITE_P(Skin, SkinCloseReds, testing::ValuesIn(kCloseRedsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The five colours differ from one another and from a black window, so a role that takes the wrong
// system colour cannot match by chance.
const QColor kContrastText(255, 255, 255);
const QColor kContrastDisabled(63, 242, 63);
const QColor kContrastHighlighted(16, 16, 16);
const QColor kContrastButton(40, 40, 40);
const QColor kContrastHighlight(26, 235, 255);

// The initialiser is positional and has to keep the member order of SystemColours. Only the window
// colour is a parameter, because it decides whether the skin counts as dark.
TestDesktop::SystemColours contrastColours(const QColor& window)
{
    return {window, kContrastText, kContrastDisabled, kContrastButton, kContrastHighlight,
            kContrastHighlighted};
}

// One system colour with the roles that must take it.
struct ContrastRoles
{
    QColor colour;
    std::vector<const char*> roles;
};

TEST(Skin, HighContrastTakesTheUsersColours)
{
    runInFreshProcessOn(kSkinPlatform, [] {
        TestDesktop desktop;
        // The apps setting is deliberately the opposite of the black window, so a dark result can
        // only come from the window colour.
        desktop.setAppsLight(true);
        desktop.setHighContrast(contrastColours(Qt::black));
        const Skin skin(SkinDefs::winui(), Skin::App);

        EXPECT_TRUE(skin.highContrast());
        EXPECT_TRUE(skin.dark()); // from the black window, on a light desktop
        // Many roles collapse onto few colours: the hover, pressed and accent roles share the
        // highlight, and the borders share the text colour. The glow becomes fully transparent
        // instead of taking a system colour.
        const ContrastRoles table[] = {
            {Qt::black, {"surface", "layer"}},
            {kContrastText,
             {"surfaceBorder", "layerBorder", "divider", "knobBorder", "switchBorder",
              "mistBorder", "mistBorderHover", "text", "textSecondary", "textTertiary",
              "textHtmlDim"}},
            {kContrastDisabled, {"textDisabled", "statusIdle"}},
            {kContrastHighlighted, {"textOnAccent"}},
            {kContrastButton, {"fill", "track", "mistFill"}},
            {kContrastHighlight,
             {"rowHover", "fillHover", "fillPressed", "mistFillHover", "captionHover",
              "captionPressed", "closeHover", "closePressed", "accent", "ready", "trackFill",
              "knob", "knobPressed"}},
            {QColor(0, 0, 0, 0), {"mistGlow"}},
        };
        for (const ContrastRoles& row : table) {
            for (const char* role : row.roles)
                EXPECT_EQ(colourOf(skin, role), row.colour) << role;
        }
        // The roles not named keep the scheme's, which was light when the roles were taken.
        EXPECT_EQ(colourOf(skin, "tint"), definitionColour(SkinDefs::winui().light, "tint"));
        // The winui definition asks for acrylic; under high contrast the skin reports a solid
        // material and fills the surface with the window colour.
        EXPECT_EQ(skin.materialName(), QStringLiteral("solid"));
        EXPECT_EQ(skin.surfaceFill(), QColor(Qt::black));
        EXPECT_EQ(skin.textRenderType(), 1);
    });
}

// High contrast outranks both rules that otherwise force a dark skin: the Night mode, and the mac
// language having no light colours. The surface still resolves for mac because it comes from the
// user's window colour, not from the empty light map.
TEST(Skin, HighContrastWithAWhiteWindowIsLightEvenAtNight)
{
    runInFreshProcessOn(kSkinPlatform, [] {
        TestDesktop desktop;
        desktop.setHighContrast(contrastColours(Qt::white));
        for (const SkinDefs::Definition* definition : {&SkinDefs::mac(), &SkinDefs::winui()}) {
            const Skin night(*definition, Skin::Night);
            EXPECT_FALSE(night.dark()) << definition->name.toStdString();
            EXPECT_EQ(colourOf(night, "surface"), QColor(Qt::white));
        }
    });
}

TEST(Skin, NoPageCornerInAnySkin)
{
    runInFreshProcessOn(kSkinPlatform, [] {
        const TestDesktop desktop;
        for (const SkinDefs::Definition* definition : {&SkinDefs::mac(), &SkinDefs::winui()}) {
            for (const Skin::Follow follow : {Skin::App, Skin::Shell, Skin::Night}) {
                const Skin skin(*definition, follow);
                // The default of -1 makes a missing metric fail, so the key has to be present and
                // hold 0.
                EXPECT_EQ(skin.metric().value(QStringLiteral("surfaceRadius"), -1).toInt(), 0);
                EXPECT_EQ(Skin::cornerRadius(), 0);
            }
            // Shows that the 0 above is the skin's doing: the definition still carries a radius of
            // its own.
            EXPECT_NE(definition->metric.value(QStringLiteral("surfaceRadius")), 0);
        }
    });
}

TEST(Skin, NothingChangedRebuildsNothing)
{
    runInFreshProcessOn(kSkinPlatform, [] {
        TestDesktop desktop;
        desktop.setAppsLight(true);
        Skin skin(SkinDefs::winui(), Skin::App);
        // Attached after construction, so the signals of the first build are not counted.
        const SkinWatch events(skin);
        const LogLines log;
        // A direct call and a theme change event are both tried; with the desktop unaltered,
        // neither may emit a signal or write a log line.
        skin.refresh();
        TestDesktop::sendThemeChange(&skin);
        EXPECT_EQ(events.changes, 0);
        EXPECT_EQ(events.paletteChanges, 0);
        EXPECT_TRUE(log.texts().isEmpty()) << joined(log.texts());
    });
}

// Contrasts with NothingChangedRebuildsNothing: here the desktop is just as unaltered, yet one
// refresh() gives one rebuild.
TEST(Skin, UnderHighContrastEveryRefreshRebuilds)
{
    runInFreshProcessOn(kSkinPlatform, [] {
        TestDesktop desktop;
        desktop.setAppsLight(false);
        desktop.setAccentPalette(kBlueAccentShades);
        desktop.setHighContrast(contrastColours(Qt::black));
        Skin skin(SkinDefs::winui(), Skin::App);
        const SkinWatch events(skin);
        const LogLines log;
        skin.refresh();
        EXPECT_EQ(events.changes, 1);
        // The palette it set at construction reads back the same, so it is not set again.
        EXPECT_EQ(events.paletteChanges, 0);
        EXPECT_EQ(QGuiApplication::palette(), skin.toPalette());
        // The trace line must be the only one. A rebuild without a detected change does not log
        // that the desktop changed.
        EXPECT_EQ(joined(log.texts()),
                  skinLine(TrayLog::Trace, QStringLiteral("refresh winui follow=app dark=1 "
                                                          "material=solid highContrast=1"))
                      .toStdString());
    });
}

// The user's colours changed after the skin's first refresh, which wrote the application
// palette: the next trigger takes them from the system, not back from that palette.
struct SystemChangeCase
{
    const char* name;
    // Prepares the desktop before the skin exists, so its first colours come from this state.
    std::function<void(TestDesktop&)> before;
    // Applied while the skin is alive; nothing reaches the skin until the theme change is sent.
    std::function<void(TestDesktop&)> change;
    const char* role;
    QColor wanted;
};

// The later calls use designated initialisers, so members not named take the defaults of
// SystemColours, not the colours set before. In the selection case the accent goes from (26, 235,
// 255) to (200, 0, 120), since under high contrast the accent role takes the highlight.
const SystemChangeCase kSystemChangeCases[] = {
    {"HighContrastColours",
     [](TestDesktop& d) { d.setHighContrast(contrastColours(Qt::black)); },
     [](TestDesktop& d) { d.setHighContrast({.window = QColor(255, 255, 240), .text = QColor(0, 0, 96)}); },
     "surface", QColor(255, 255, 240)},
    {"HighContrastSelection",
     [](TestDesktop& d) { d.setHighContrast(contrastColours(Qt::black)); },
     [](TestDesktop& d) { d.setHighContrast({.selection = QColor(200, 0, 120)}); },
     "accent", QColor(200, 0, 120)},
    // Without an accent palette record the accent itself is painted.
    {"AccentWithoutARecord", [](TestDesktop& d) { d.setSystemAccent(QColor(0, 50, 100)); },
     [](TestDesktop& d) { d.setSystemAccent(QColor(120, 20, 60)); }, "accent",
     QColor(120, 20, 60)},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a parameter is printed as raw bytes.
void PrintTo(const SystemChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SkinSystemChange : public testing::TestWithParam<SystemChangeCase>
{
};

TEST_P(SkinSystemChange, AChangeAfterTheFirstRefreshIsSeen)
{
    const SystemChangeCase& c = GetParam();
    runInFreshProcessOn(kSkinPlatform, [&c] {
        TestDesktop desktop;
        desktop.setAppsLight(true);
        c.before(desktop);
        Skin skin(SkinDefs::winui(), Skin::App);
        // If the role already had the wanted colour, the check after the change would pass without
        // proving anything, so the test stops.
        ASSERT_NE(colourOf(skin, c.role), c.wanted);
        const SkinWatch events(skin);

        c.change(desktop);
        // The event goes to the application object, not to the skin, which has to notice it all
        // the same.
        TestDesktop::sendThemeChange(qApp);
        EXPECT_EQ(colourOf(skin, c.role), c.wanted);
        EXPECT_EQ(events.changes, 1);
        // The rebuilt skin must also have written its new colours back to the application palette,
        // so the two do not drift apart.
        EXPECT_EQ(QGuiApplication::palette(), skin.toPalette());
    });
}

INSTANTIATE_TEST_SUITE_P(Skin, SkinSystemChange, testing::ValuesIn(kSystemChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Skin, ABurstOfThemeChangesRebuildsOnce)
{
    runInFreshProcessOn(kSkinPlatform, [] {
        TestDesktop desktop;
        desktop.setAppsLight(true);
        desktop.setAccentPalette(kBlueAccentShades);
        Skin skin(SkinDefs::winui(), Skin::App);
        EXPECT_EQ(QGuiApplication::palette(), skin.toPalette());
        const SkinWatch events(skin);
        // A plain object and a window never shown, neither connected to the skin in any way; they
        // stand for the many receivers that one desktop change reaches.
        QObject anyObject;
        QWindow window;
        const LogLines log;

        // One change before three events: once the skin has rebuilt for it, the remaining events
        // find nothing new and must be ignored.
        desktop.setAppsLight(false);
        for (QObject* receiver : {static_cast<QObject*>(&anyObject),
                                  static_cast<QObject*>(&window), static_cast<QObject*>(qApp)})
            TestDesktop::sendThemeChange(receiver);

        EXPECT_TRUE(skin.dark());
        EXPECT_EQ(colourOf(skin, "surface"), QColor(0x20, 0x20, 0x20));
        EXPECT_EQ(events.changes, 1);
        // The scheme went from light to dark, so the application palette really differs and is set
        // once, unlike the high contrast refresh, where it read back the same.
        EXPECT_EQ(events.paletteChanges, 1);
        EXPECT_EQ(QGuiApplication::palette(), skin.toPalette());
        // Compares the complete log, so the order counts and a second rebuild would show up as
        // extra lines.
        EXPECT_EQ(joined(log.texts()),
                  joined({skinLine(TrayLog::Info, QStringLiteral("the desktop changed, "
                                                                 "rebuilding the dark app skin")),
                          skinLine(TrayLog::Trace, QStringLiteral("refresh winui follow=app dark=1 "
                                                                  "material=acrylic "
                                                                  "highContrast=0"))}));
    });
}

TEST(Skin, OnlyTheWinuiAppSkinSetsTheApplicationPalette)
{
    runInFreshProcessOn(kSkinPlatform, [] {
        const TestDesktop desktop;
        // A copy of the palette before any skin exists, used as the reference for both halves of
        // the test.
        const QPalette before = QGuiApplication::palette();
        {
            // Covers the combinations that must leave the palette alone: winui in its two other
            // modes, and mac in App mode.
            const Skin shell(SkinDefs::winui(), Skin::Shell);
            const Skin night(SkinDefs::winui(), Skin::Night);
            const Skin mac(SkinDefs::mac(), Skin::App);
        }
        EXPECT_EQ(QGuiApplication::palette(), before);
        const Skin app(SkinDefs::winui(), Skin::App);
        EXPECT_EQ(QGuiApplication::palette(), app.toPalette());
        // Without this the previous check could hold trivially, if the skin's palette happened to
        // equal the one already in place.
        EXPECT_NE(QGuiApplication::palette(), before);
    });
}

TEST(Skin, TheProcessWideSkinsFollowConstructionAndDestruction)
{
    runInFreshProcessOn(kSkinPlatform, [] {
        const TestDesktop desktop;
        EXPECT_EQ(Skin::appSkin(), nullptr);
        EXPECT_EQ(Skin::shellSkin(), nullptr);
        // Held by pointer so that it can be destroyed in the middle of the test.
        auto app = std::make_unique<Skin>(SkinDefs::winui(), Skin::App);
        EXPECT_EQ(Skin::appSkin(), app.get());
        // With no Shell skin alive, shellSkin() falls back to the App skin.
        EXPECT_EQ(Skin::shellSkin(), app.get());
        {
            const Skin shell(SkinDefs::winui(), Skin::Shell);
            // Created after the Shell skin, yet it takes neither place: a Night skin is never
            // registered as the app or shell skin here.
            const Skin night(SkinDefs::winui(), Skin::Night);
            EXPECT_EQ(Skin::shellSkin(), &shell);
            EXPECT_EQ(Skin::appSkin(), app.get());
        }
        // Destroying the Shell skin brings the fallback back, so the accessor does not keep
        // pointing at a dead object.
        EXPECT_EQ(Skin::shellSkin(), app.get());
        // The App skin served both accessors at this point, so both must be null once it is gone.
        app.reset();
        EXPECT_EQ(Skin::appSkin(), nullptr);
        EXPECT_EQ(Skin::shellSkin(), nullptr);
    });
}

} // namespace
} // namespace Vonari
