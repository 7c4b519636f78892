#include "TrayRun.h"

#include "support/NotificationAreaHost.h"

#include <sim/DesktopComposition.h>
#include <sim/Registry.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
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

// Findings that a run may report, each with why it is not a fault: a piece of the finding's
// line, and the reason.
struct AcceptedFinding
{
    const char* part;
    const char* why;
};

// None so far: a finding in a component is mended in the component.
constexpr std::array<AcceptedFinding, 0> kAcceptedFindings{};

struct AuditRun
{
    const char* name; // the baseline folder
    const char* skin;
    bool appsLight;
    bool gallery; // else the stage's pictures
};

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

bool acceptedFinding(const QString& line)
{
    for (const AcceptedFinding& accepted : kAcceptedFindings) {
        if (line.contains(QString::fromUtf8(accepted.part)))
            return true;
    }
    return false;
}

// The warning lines of the audit, with the lines of their details.
QStringList auditFindings(const QStringList& log)
{
    QStringList findings;
    for (const QString& line : log) {
        if (line.contains(QStringLiteral("] W audit ")) && !acceptedFinding(line))
            findings << line;
    }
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
    if (run.gallery)
        arguments << QStringLiteral("--gallery") << QStringLiteral("--probe=3");
    else
        arguments << "--stage-shoot=" + world.folder("logs") + QStringLiteral("/shots");
    TrayRun::Tray tray(world, arguments);
    ASSERT_EQ(tray.finish(kAuditRunBoundMs), 0) << tray.errors().toStdString();
    const QStringList log = TrayRun::logLines(world, tray.pid());
    const QStringList findings = auditFindings(log);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();

    const QDir baselines(QStringLiteral(VONARI_AUDIT_BASELINES "/") + QString::fromLatin1(run.name));
    const QStringList made = QDir(dumps).entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_FALSE(made.isEmpty());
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
        const TrayRun::Outcome compared = TrayRun::runToEnd(
            world, {"--audit-diff=" + baselines.filePath(name) + u',' + QDir(dumps).filePath(name)});
        EXPECT_EQ(compared.code, 0) << qPrintable(name);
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
