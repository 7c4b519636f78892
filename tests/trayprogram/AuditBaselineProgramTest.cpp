#include "TrayRun.h"

#include "support/NotificationAreaHost.h"

#include <sim/DesktopComposition.h>
#include <sim/Registry.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The audit of the skin gallery and of the stage's pictures in both design languages, run by the
// real tray on an X display with the desktop's composition off, so that every window is solid
// and the screen shows what it drew. Each dump is compared with its baseline in the repository,
// whose expected.txt gives the reason for every difference it accepts; any audit finding not on
// this file's own list fails the run. With VONARI_MAKE_PICTURES=1 the dumps become the baselines
// instead: read their differences before they are committed.

namespace Vonari::AuditBaselineProgramTest {
namespace {

constexpr int kAuditRunBoundMs = 110000;
constexpr char16_t kPersonalizeKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Findings that a run may report, each with why it is not a fault: a piece of the line that
// names the shot and the category (empty for any), a piece of the finding's detail line, and
// the reason.
struct AcceptedFinding
{
    const char* shot;
    const char* part;
    const char* why;
};

constexpr AcceptedFinding kAcceptedFindings[] = {
    {"", "/VoCaption/AbstractButton/Item/VoGlyph (VoCaption.qml) is 10.0 high",
     "the caption's close glyph is drawn at the design's own captionGlyph size, off the grid"},
    {"", " #ffffffff on #0078d7 = 4.50:1",
     "the test desktop has no accent palette: the system's default selection blue stands in as "
     "the accent under an accented button's label, where the luma rule rightly picks white, "
     "4.499:1 on it"},
    // A gallery run's server starts while the probe opens and reopens the menu: a shot may come
    // after the menu's content grew with the server's start and before the window takes its new
    // height, which the popup applies once the content has held still for a moment. The stage
    // runs audit every state of the menu settled.
    {"menu-open overflow", " escapes 0.0,0.0 ",
     "the menu's content changes with its server's start, and its height follows after it"},
    {"menu-open overflow", "... and ", "as above, the rest of the same menu"},
    {"menu-reopen overflow", " escapes 0.0,0.0 ", "as for the first opening of the menu"},
    {"menu-reopen overflow", "... and ", "as above, the rest of the same menu"},
    {"stage-", "/ColumnLayout/Item and /ColumnLayout/ColumnLayout share 14.5,37.5 269.0x4.0",
     "the macOS-like menu pulls its backlight slider 5 px up under the title strip "
     "(sliderTopMargin -5)"},
    {"stage-", "(Tray.qml) wants 67.0x83.0, has ",
     "five percentage tiles share the menu's width evenly, each narrower than a tile's own "
     "width"},
    {"conflict", ".0x24.0, has ", "a dialog's buttons are buttonHeight high (19 in the macOS-like "
                                  "design), less than the Controls style's own button asks"},
    {"usbnotice", ".0x24.0, has ", "as for the port-conflict dialog's buttons"},
    {"03-advanced", "/Heading (Advanced.qml) \"Port\" #ff787878 on #efefef = 3.84:1",
     "the macOS-like Advanced window's \"Port\" label is drawn at half opacity as designed, "
     "on the system palette's window colour"},
    {"03-advanced", "/TextField (Advanced.qml) wants 120.0x24.0, has ",
     "the macOS-like Advanced window's port field is 60 wide as designed, less than the "
     "style's field asks"},
};

struct AuditRun
{
    const char* name; // the baseline folder
    const char* skin;
    bool appsLight;
    bool gallery; // else the stage's pictures
};

// The staged scenarios that show the menu; the others show a notice of their own.
const QStringList kMenuStageSlugs = {
    "idle", "one-client", "client-with-warmth", "client-in-portrait", "two-clients",
    "no-display-driver", "arm-pc", "usb-driver-missing", "usb-access-denied", "usb-switch-refused",
    "usb-dropped-mid-stream", "usb-streaming", "no-beacon", "overlong-fault-text"};

// The staged scenarios whose own notice shows while the menu stays closed, each with the
// notice's window.
const QStringList kNoticeStageShots = {
    "port-taken-by-an-app-portconflict", "port-taken-by-another-user-portconflict",
    "two-copies-of-the-app-portconflict", "app-open-in-another-account-portconflict",
    "force-quit-failed-portconflict", "force-quit-worked-portconflict",
    "driver-staged-not-bound-usbnotice", "driver-install-failed-usbnotice"};

// The dumps a run keeps as baselines: every window shot in a stage run; in a gallery run the
// gallery's own and the Advanced window's. The menu a gallery run opens and reopens is not kept:
// the tray starts its server just before the scripted run opens the menu, so a shot shows the
// menu before the server's start ("Screen Sharing: Disabled"), after it ("Ready" with the
// connect card), or between the two while the window takes its new height, whichever the
// machine's load makes it. Nothing lets a run's shots wait for the server; the stage runs audit
// every state of the menu settled.
bool keptAsBaseline(const AuditRun& run, const QString& dump)
{
    const QString skin = u'.' + QString::fromLatin1(run.skin) + QStringLiteral(".json");
    return !run.gallery || dump.endsWith(QStringLiteral("-gallery") + skin)
           || dump == QStringLiteral("03-advanced") + skin;
}

// The dumps a stage run must make: the fourteen menus and the eight notices, and nothing else,
// so that a menu shown over a notice is a failure.
QStringList stageDumps(const AuditRun& run)
{
    const QString skin = u'.' + QString::fromLatin1(run.skin) + QStringLiteral(".json");
    QStringList dumps;
    for (const QString& shot : kMenuStageSlugs + kNoticeStageShots)
        dumps << QStringLiteral("stage-") + shot + skin;
    dumps.sort();
    return dumps;
}

void PrintTo(const AuditRun& run, std::ostream* out)
{
    *out << run.name;
}

std::string auditRunName(const testing::TestParamInfo<AuditRun>& info)
{
    std::string name;
    for (const char c : std::string(info.param.name))
        name += c == '-' ? '_' : c;
    return name;
}

bool acceptedFinding(const QString& group, const QString& detail)
{
    for (const AcceptedFinding& accepted : kAcceptedFindings) {
        if (group.contains(QString::fromUtf8(accepted.shot))
            && detail.contains(QString::fromUtf8(accepted.part)))
            return true;
    }
    return false;
}

// The audit's warnings come in groups: a line naming the shot and the category, then up to
// eight detail lines and a line counting the rest. A group is accepted only when every one of
// its lines after the first is, the count of the unshown rest included.
QStringList auditFindings(const QStringList& log)
{
    static const QLatin1StringView marker("] W audit ");
    // The category stands in a field of nine characters and a thread mark.
    constexpr qsizetype kTextOffset = 4 + 9 + 2;
    QStringList findings;
    QStringList group;
    bool groupAccepted = true;
    const auto endGroup = [&] {
        if (!groupAccepted)
            findings << group;
        group.clear();
        groupAccepted = true;
    };
    for (const QString& line : log) {
        const qsizetype at = line.indexOf(marker);
        if (at < 0)
            continue;
        const QString text = line.mid(at + kTextOffset);
        if (!text.startsWith(u' '))
            endGroup();
        else if (!acceptedFinding(group.value(0), text))
            groupAccepted = false;
        group << line;
    }
    endGroup();
    return findings;
}

class AuditBaselineProgram : public testing::TestWithParam<AuditRun>
{
};

TEST_P(AuditBaselineProgram, DumpsMatchTheirBaselinesWithoutFindings)
{
    const AuditRun run = GetParam();
    TrayRun::World world;
    sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, u"AppsUseLightTheme",
                          run.appsLight ? 1 : 0);
    world.setVariable(QString::fromLatin1(sim::kCompositionVariable), QStringLiteral("0"));
    const NotificationAreaHost area;
    ASSERT_TRUE(area.failure().isEmpty()) << qPrintable(area.failure());
    // The pointer rests where the gallery stands, so that its pages hold still.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"),
                                                           QStringLiteral("30"), QStringLiteral("30")}),
              0);

    const QString dumps = world.folder("logs") + QStringLiteral("/dumps");
    QStringList arguments = {QStringLiteral("--skin=") + QString::fromLatin1(run.skin),
                             QStringLiteral("--audit"), "--audit-dir=" + dumps};
    // A gallery run starts its server as any run does: on the test pattern, as the test machine
    // has no display to capture, whose failed start would read as a port conflict.
    if (run.gallery)
        arguments << QStringLiteral("--gallery") << QStringLiteral("--probe=3")
                  << QStringLiteral("--engine") << QStringLiteral("-T");
    else
        arguments << "--stage-shoot=" + world.folder("logs") + QStringLiteral("/shots");
    TrayRun::Tray tray(world, arguments);
    ASSERT_EQ(tray.finish(kAuditRunBoundMs), 0) << tray.errors().toStdString();
    EXPECT_EQ(tray.output().filter(QStringLiteral("PORT_CONFLICT")), QStringList());
    const QStringList log = TrayRun::logLines(world, tray.pid());
    const QStringList findings = auditFindings(log);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();

    const QDir baselines(QStringLiteral(VONARI_AUDIT_BASELINES "/") + QString::fromLatin1(run.name));
    QStringList made;
    for (const QString& name : QDir(dumps).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        if (keptAsBaseline(run, name))
            made << name;
    }
    ASSERT_FALSE(made.isEmpty());
    if (!run.gallery) {
        EXPECT_EQ(made.join(u' '), stageDumps(run).join(u' '));
    }
    if (qEnvironmentVariable("VONARI_MAKE_PICTURES") == QLatin1String("1")) {
        baselines.mkpath(QStringLiteral("."));
        for (const QString& name : made) {
            QFile::remove(baselines.filePath(name));
            QFile::copy(QDir(dumps).filePath(name), baselines.filePath(name));
        }
        return;
    }
    EXPECT_EQ(made.join(u' '), baselines.entryList({QStringLiteral("*.json")}, QDir::Files).join(u' '));
    for (const QString& name : made) {
        TrayRun::Tray compared(
            world, {"--audit-diff=" + baselines.filePath(name) + u',' + QDir(dumps).filePath(name)});
        EXPECT_EQ(compared.finish(), 0)
            << TrayRun::logLines(world, compared.pid()).join(u'\n').toStdString();
    }
}

constexpr AuditRun kAuditRuns[] = {
    {"gallery-mac", "mac", false, true},
    {"gallery-winui-light", "winui", true, true},
    {"gallery-winui-dark", "winui", false, true},
    {"stage-mac", "mac", false, false},
    {"stage-winui", "winui", true, false},
};

INSTANTIATE_TEST_SUITE_P(Runs, AuditBaselineProgram, testing::ValuesIn(kAuditRuns),
                         auditRunName);

} // namespace
} // namespace Vonari::AuditBaselineProgramTest
