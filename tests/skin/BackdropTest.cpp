/*
 * Tests which window material Backdrop settles on, the reason it gives, and what it then asks of
 * the compositor. A case describes a simulated machine; the test sets it up, calls Backdrop on a
 * window and compares the state, the recorded compositor calls and the log lines. One table covers
 * the decision itself, another a compositor that refuses the material. The remaining tests cover a
 * missing window and the material names.
 */
#include "FramedMachine.h"
#include "support/LogLines.h"

#include "skin/Backdrop.h"
#include "support/CompositionWords.h"
#include "support/TestDesktop.h"
#include "support/WindowTests.h"

#include <gtest/gtest.h>

#include <sim/DesktopComposition.h>
#include <sim/Machine.h>
#include <sim/Registry.h>
#include <sim/RemoteSession.h>
#include <sim/SystemParameters.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

// The window material decided from the system's facts and asked of the compositor, on real Qt
// windows of the offscreen platform; each case in a process of its own, since the facts are read
// once a process.

namespace Vonari {
namespace {

constexpr char kOffscreen[] = "offscreen";
constexpr auto kVibrancy = Backdrop::Vibrancy;
constexpr auto kMica = Backdrop::Mica;
constexpr auto kAcrylic = Backdrop::Acrylic;
constexpr auto kSolid = Backdrop::Solid;

// Unset leaves the registry value unwritten, and NotANumber stores it as a string.
enum class Transparency { Unset, On, Off, NotANumber };

// The defaults describe a machine on which a material is allowed, so a case spells out only the
// facts it is about.
struct Facts
{
    uint32_t build = 22631;
    bool composition = true;
    bool compositionQueryFails = false;
    Transparency transparency = Transparency::Unset;
    bool remote = false;
    bool highContrast = false;
    bool contrastQueryFails = false;
};

// Works on a copy, so the shared facts it starts from stay as they are for the other cases.
Facts with(Facts facts, auto change)
{
    change(facts);
    return facts;
}

Facts onBuild(uint32_t build)
{
    Facts facts;
    facts.build = build;
    return facts;
}

// These constants must stay above the case table: objects at this level are initialised in the
// order they are defined, and the table copies them.
const Facts kAllowed;
// Five obstacles at once. The cases clear them from the strongest down, and the reason reported
// each time shows which check comes next.
const Facts kEverythingAgainst = with(Facts{}, [](Facts& f) {
    f.build = 19045;
    f.composition = false;
    f.transparency = Transparency::Off;
    f.remote = true;
    f.highContrast = true;
});

// The machine as a test set it up, in a registry of the process's own.
class Machine
{
public:
    explicit Machine(const Facts& facts)
    {
        m_desktop.setBuild(facts.build);
        m_desktop.setComposition(facts.composition);
        // The query fails although composition may be on, which lets a case tell a failed answer
        // from a negative one.
        if (facts.compositionQueryFails)
            sim::failNext("DwmIsCompositionEnabled", ERROR_GEN_FAILURE);
        if (facts.transparency == Transparency::On || facts.transparency == Transparency::Off)
            m_desktop.setTransparency(facts.transparency == Transparency::On);
        // The text would mean off if it were taken as a number, so a case that still gets its
        // material shows that it was not.
        if (facts.transparency == Transparency::NotANumber)
            sim::setRegistryString(HKEY_CURRENT_USER,
                                   u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\"
                                   u"Personalize",
                                   u"EnableTransparency", u"0");
        sim::setRemoteSession(facts.remote);
        sim::setHighContrast(facts.highContrast);
        // Armed after the setting is written, so the failing query can hide a high contrast that
        // is really on.
        if (facts.contrastQueryFails)
            sim::failNext("SystemParametersInfoW", ERROR_ACCESS_DENIED);
    }

private:
    TestDesktop m_desktop;
};

QString logLine(const char* text)
{
    return LogLines::line(TrayLog::Info, "backdrop", QString::fromLatin1(text));
}

// Writes a radius of 0 into the line, so it suits only tests that ask for square corners.
QString factsLine(const char* requested, const char* resolved, const char* facts)
{
    return logLine("requested=") + QString::fromLatin1(requested) + QStringLiteral(" resolved=") +
           QString::fromLatin1(resolved) + QStringLiteral(" radius=0 ") +
           QString::fromLatin1(facts);
}

// The fields up to the facts are the input; the material, reason and calls after them are what is
// expected.
struct ApplyCase
{
    const char* name;
    Backdrop::Material requested;
    int radius;
    bool dark;
    Facts facts;
    Backdrop::Material material;
    const char* reason;
    std::vector<std::string> calls;
};

// These texts are compared letter for letter with the state and the log, so rewording one in
// Backdrop means changing it here too.
constexpr char kNothing[] = "nothing was asked for";
constexpr char kVibrancyReason[] = "vibrancy is a macOS material";
constexpr char kRounded[] = "the surface is rounded by the page rather than by the compositor, "
                            "which would paint the material square behind it";
constexpr char kHighContrast[] = "high contrast: the user's own colours replace the material";
constexpr char kNoComposition[] = "no DWM composition, so nothing can be drawn behind us";
constexpr char kRemote[] = "remote session: the material would be re-encoded every frame";
constexpr char kTransparencyOff[] = "transparency effects are off in Settings > Personalisation";
constexpr char kOldBuild[] = "this Windows build is older than 22000, which is before Mica";
// The build number is part of the text, hence one constant for each build tested.
constexpr char kMicaEffect22000[] = "build 22000 predates DWMWA_SYSTEMBACKDROP_TYPE, so "
                                    "DWMWA_MICA_EFFECT gives Mica whatever was asked for";
constexpr char kMicaEffect22620[] = "build 22620 predates DWMWA_SYSTEMBACKDROP_TYPE, so "
                                    "DWMWA_MICA_EFFECT gives Mica whatever was asked for";
constexpr char kBackdrop22621[] = "DWMWA_SYSTEMBACKDROP_TYPE on build 22621";
constexpr char kBackdrop22631[] = "DWMWA_SYSTEMBACKDROP_TYPE on build 22631";

// Compositor calls in the order they are made, written as attribute=value or as the frame margins.
// Attribute 20 follows the dark flag and 38 is the backdrop type, where 1 goes with solid, 2 with
// Mica and 3 with acrylic. Builds before 22621 do not get 38, so their solid list is shorter.
const std::vector<std::string> kSolidNewest = {"20=0", "38=1", "margins 1,1,1,1"};
const std::vector<std::string> kSolidOlder = {"20=0", "margins 1,1,1,1"};

// The builds sit on both sides of each threshold: 21999 is solid and 22000 gets Mica through
// attribute 1029, which 22620 still uses, while 22621 takes the backdrop type and can give
// acrylic. Names with "Before" pin the order of the checks by leaving several obstacles in place.
const ApplyCase kApplyCases[] = {
    {"SolidAsked", kSolid, 0, false, kAllowed, kSolid, kNothing, kSolidNewest},
    {"VibrancyOnTheNewest", kVibrancy, 0, true, kAllowed, kSolid, kVibrancyReason,
     {"20=1", "38=1", "margins 1,1,1,1"}},
    {"VibrancyOnWindows10", kVibrancy, 0, true, onBuild(19045), kSolid, kVibrancyReason,
     {"20=1", "margins 1,1,1,1"}},
    {"RoundedPage", kAcrylic, 1, false, kAllowed, kSolid, kRounded, kSolidNewest},
    {"HighContrastBeforeAll", kAcrylic, 0, false, kEverythingAgainst, kSolid, kHighContrast,
     kSolidOlder},
    {"NoCompositionBeforeRemote", kAcrylic, 0, false,
     with(kEverythingAgainst, [](Facts& f) { f.highContrast = false; }), kSolid, kNoComposition,
     kSolidOlder},
    {"CompositionQueryFails", kMica, 0, false,
     with(kAllowed, [](Facts& f) { f.compositionQueryFails = true; }), kSolid, kNoComposition,
     kSolidNewest},
    {"RemoteBeforeTransparency", kAcrylic, 0, false,
     with(kEverythingAgainst,
          [](Facts& f) {
              // With these two cleared, the remote session, transparency and the old build still
              // stand against the material, and the remote session is the one reported.
              f.highContrast = false;
              f.composition = true;
          }),
     kSolid, kRemote, kSolidOlder},
    {"TransparencyOffBeforeBuild", kAcrylic, 0, false,
     with(onBuild(19045), [](Facts& f) { f.transparency = Transparency::Off; }), kSolid,
     kTransparencyOff, kSolidOlder},
    {"TransparencyOffOnTheNewest", kMica, 0, false,
     with(kAllowed, [](Facts& f) { f.transparency = Transparency::Off; }), kSolid,
     kTransparencyOff, kSolidNewest},
    {"BuildBeforeMica", kAcrylic, 0, false, onBuild(21999), kSolid, kOldBuild, kSolidOlder},
    // No margins either: the frame is left alone before Windows 10.
    {"UnreadableBuild", kAcrylic, 0, false, onBuild(0), kSolid, kOldBuild, {"20=0"}},
    {"AcrylicOn22000IsMica", kAcrylic, 0, true, onBuild(22000), kMica, kMicaEffect22000,
     {"20=1", "margins -1,-1,-1,-1", "1029=1"}},
    {"AcrylicOn22620IsMica", kAcrylic, 0, false, onBuild(22620), kMica, kMicaEffect22620,
     {"20=0", "margins -1,-1,-1,-1", "1029=1"}},
    {"MicaOn22000", kMica, 0, false, onBuild(22000), kMica, kMicaEffect22000,
     {"20=0", "margins -1,-1,-1,-1", "1029=1"}},
    {"AcrylicOn22621", kAcrylic, 0, false, onBuild(22621), kAcrylic, kBackdrop22621,
     {"20=0", "margins -1,-1,-1,-1", "38=3"}},
    {"MicaOn22631", kMica, 0, true, kAllowed, kMica, kBackdrop22631,
     {"20=1", "margins -1,-1,-1,-1", "38=2"}},
    {"TransparencyOn", kAcrylic, 0, false,
     with(kAllowed, [](Facts& f) { f.transparency = Transparency::On; }), kAcrylic,
     kBackdrop22631, {"20=0", "margins -1,-1,-1,-1", "38=3"}},
    // A value that cannot be read as a number counts as allowed.
    {"TransparencyNotANumber", kAcrylic, 0, false,
     with(kAllowed, [](Facts& f) { f.transparency = Transparency::NotANumber; }), kAcrylic,
     kBackdrop22631, {"20=0", "margins -1,-1,-1,-1", "38=3"}},
    {"HighContrastQueryFails", kAcrylic, 0, false,
     with(kAllowed,
          [](Facts& f) {
              // High contrast is on but cannot be read, and that counts as off. A failed
              // composition query goes the other way and costs the material.
              f.highContrast = true;
              f.contrastQueryFails = true;
          }),
     kAcrylic, kBackdrop22631, {"20=0", "margins -1,-1,-1,-1", "38=3"}},
};

// GoogleTest finds this by argument type and prints the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const ApplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackdropApply : public testing::TestWithParam<ApplyCase>
{
};

// Follows one case through the decision, the stored state, the compositor calls and the log, then
// resolves again on a changed machine.
TEST_P(BackdropApply, ResolvesFromTheFactsAndAsksTheCompositor)
{
    const ApplyCase& c = GetParam();
    runInFreshProcessOn(kOffscreen, [&c] {
        // Set up before the first call into Backdrop, which reads the facts once and keeps them.
        const Machine machine(c.facts);
        QWindow window;
        const LogLines log;

        EXPECT_EQ(Backdrop::apply(&window, c.requested, c.dark, c.radius), c.material);
        const Backdrop::State& state = Backdrop::state();
        EXPECT_EQ(state.requested, c.requested);
        EXPECT_EQ(state.resolved, c.material);
        EXPECT_EQ(state.radius, c.radius);
        EXPECT_EQ(state.reason.toStdString(), c.reason);
        EXPECT_EQ(state.build, c.facts.build);
        // A query that failed is expected to read as false, whatever the machine was set to.
        EXPECT_EQ(state.composition, c.facts.composition && !c.facts.compositionQueryFails);
        // Only an explicit off counts as off; an unset or unreadable value leaves transparency
        // allowed.
        EXPECT_EQ(state.transparency, c.facts.transparency != Transparency::Off);
        EXPECT_EQ(state.remote, c.facts.remote);
        EXPECT_EQ(state.highContrast, c.facts.highContrast && !c.facts.contrastQueryFails);
        EXPECT_EQ(compositionWords(handleOf(window)), c.calls);

        const QString reason = QString::fromLatin1(c.reason);
        // A solid result is logged with its reason alone, a material with the dark flag as well,
        // as in "mica applied dark=1 - DWMWA_SYSTEMBACKDROP_TYPE on build 22631".
        const QString line =
            c.material == kSolid
                ? QStringLiteral("solid surface: ") + reason
                : Backdrop::name(c.material) + QStringLiteral(" applied dark=") +
                      QString::number(int(c.dark)) + QStringLiteral(" - ") + reason;
        // Compares the whole log, so a second line would fail the case too.
        EXPECT_EQ(joined(log.texts()),
                  LogLines::line(TrayLog::Info, "backdrop", line).toStdString());

        // Resolving again, with the machine changed meanwhile, answers as before.
        sim::setCompositionEnabled(!c.facts.composition);
        sim::setHighContrast(!c.facts.highContrast);
        sim::setRemoteSession(!c.facts.remote);
        // Fresh facts would change many answers: a case allowed Mica now has high contrast on, and
        // would turn solid if they were read again.
        EXPECT_EQ(Backdrop::resolve(c.requested, c.radius), c.material);
        EXPECT_EQ(Backdrop::current().reason.toStdString(), c.reason);
    });
}

// The case names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Backdrop, BackdropApply, testing::ValuesIn(kApplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Acrylic is requested in each case; the material here is the one the build turns that into.
struct RefusalCase
{
    const char* name;
    uint32_t build;
    const char* material; // as printed
    Backdrop::Material answer;
    const char* attribute; // the material's attribute, as the window gets it
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackdropRefusal : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(BackdropRefusal, SolidForThatWindowAndTheMaterialTriedAgainOnTheNext)
{
    const RefusalCase& c = GetParam();
    runInFreshProcessOn(kOffscreen, [&c] {
        const Machine machine(onBuild(c.build));
        QWindow refused;
        QWindow next;
        const LogLines log;

        // The dark-mode attribute goes first; the material's is the second call.
        sim::failNext("DwmSetWindowAttribute", ERROR_ACCESS_DENIED, 2);
        EXPECT_EQ(Backdrop::apply(&refused, kAcrylic, true, 0), kSolid);
        EXPECT_EQ(Backdrop::state().resolved, kSolid);
        EXPECT_EQ(Backdrop::state().reason, QStringLiteral("DwmSetWindowAttribute failed"));
        // The refused attribute leaves no entry. The margins had already been extended over the
        // whole window, so they are set back to those of a solid surface.
        EXPECT_EQ(compositionWords(handleOf(refused)),
                  (std::vector<std::string>{"20=1", "margins -1,-1,-1,-1", "margins 1,1,1,1"}));
        // Reports the state the failed call left behind: acrylic requested, solid resolved.
        Backdrop::report();
        const QString facts = QStringLiteral("build=%1 composition=1 transparency=1 remote=0 "
                                             "highContrast=0")
                                  .arg(c.build);
        // The warning names the material that was tried, not the one requested, so on build 22000
        // it says mica although acrylic was asked for.
        EXPECT_EQ(joined(log.texts()),
                  joined({
                      LogLines::line(TrayLog::Warning, "backdrop",
                                     QStringLiteral("the DWM refused %1 on a build that should "
                                                    "support it; using a solid surface")
                                         .arg(QString::fromLatin1(c.material))),
                      LogLines::line(TrayLog::Info, "diag", QStringLiteral("---- backdrop ----")),
                      factsLine("acrylic", "solid", qPrintable(facts)),
                      logLine("reason: DwmSetWindowAttribute failed"),
                  }));

        // The refusal held for one window only. The same request on another window goes through,
        // and the current state follows it.
        EXPECT_EQ(Backdrop::apply(&next, kAcrylic, true, 0), c.answer);
        EXPECT_EQ(Backdrop::current().resolved, c.answer);
        EXPECT_EQ(compositionWords(handleOf(next)),
                  (std::vector<std::string>{"20=1", "margins -1,-1,-1,-1", c.attribute}));
    });
}

// One case for each attribute that can carry a material: the backdrop type on newer builds and the
// older Mica switch.
const RefusalCase kRefusalCases[] = {
    {"SystemBackdrop", 22631, "acrylic", kAcrylic, "38=3"},
    {"MicaEffect", 22000, "mica", kMica, "1029=1"},
};

INSTANTIATE_TEST_SUITE_P(Backdrop, BackdropRefusal, testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Backdrop, NoWindowIsSolidAndResolvesNothing)
{
    runInFreshProcessOn(kOffscreen, [] {
        const Machine machine(kAllowed);
        const LogLines log;
        // Without a window the answer is solid, nothing is logged and the request is not
        // remembered, as the report below shows by naming solid and not acrylic.
        EXPECT_EQ(Backdrop::apply(nullptr, kAcrylic, true, 0), kSolid);
        EXPECT_TRUE(log.texts().isEmpty());

        // Before any resolve the report resolves the start's request, which asks for nothing.
        Backdrop::report();
        EXPECT_EQ(joined(log.texts()),
                  joined({
                      LogLines::line(TrayLog::Info, "diag", QStringLiteral("---- backdrop ----")),
                      factsLine("solid", "solid",
                                "build=22631 composition=1 transparency=1 remote=0 "
                                "highContrast=0"),
                      logLine("reason: nothing was asked for"),
                  }));
        EXPECT_EQ(Backdrop::current().requested, kSolid);
    });
}

TEST(Backdrop, NamesAndTranslucency)
{
    struct Case
    {
        int material;
        const char* name;
        bool translucent;
    };
    // Plain numbers pin the order of the enum and allow 7, which is no material: its name falls
    // back to solid, yet it still counts as translucent.
    for (const Case c : {Case{0, "vibrancy", true}, Case{1, "mica", true},
                         Case{2, "acrylic", true}, Case{3, "solid", false},
                         Case{7, "solid", true}}) {
        const auto material = static_cast<Backdrop::Material>(c.material);
        EXPECT_EQ(Backdrop::name(material), QString::fromLatin1(c.name)) << c.material;
        EXPECT_EQ(Backdrop::isTranslucent(material), c.translucent) << c.material;
    }
}

} // namespace
} // namespace Vonari
