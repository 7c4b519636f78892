/*
 * Answers command-line switches that do one job and give an exit code instead of starting the
 * tray. The arguments are first cut at "--engine", then checked against a table that pairs a test
 * with a handler; the first match runs, and the rest are ignored. Both asked() and run() use the
 * same cut and the same table, so they agree on whether a mode was requested.
 */
#include "app/OneShotModes.h"

#include "app/TrayStartup.h"
#include "common/InstanceGuard.h"
#include "common/LoginItem.h"
#include "common/TrayIconPromotion.h"
#include "common/TraySettings.h"
#include "diagnostics/UiAudit.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace Vonari::OneShotModes {
namespace {

constexpr int kQuitTimeoutMs = 20000;
constexpr int kDisplayActionReplyMs = 2000;
constexpr char kEngine[] = "--engine";
constexpr char kDisplayTest[] = "--display-test=";
constexpr char kAuditDiff[] = "--audit-diff=";

void say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    // Output to a pipe or file is buffered, so the flush hands the line over at once.
    std::fflush(stdout);
}

bool hasArgument(const QStringList& arguments, const char* whole)
{
    return arguments.contains(QLatin1String(whole));
}

// The first argument that begins with the prefix, or none.
std::optional<QString> argumentStarting(const QStringList& arguments, const char* prefix)
{
    const auto found = std::ranges::find_if(
        arguments, [prefix](const QString& argument) { return argument.startsWith(QLatin1String(prefix)); });
    if (found == arguments.end())
        return std::nullopt;
    return *found;
}

int showHelp(const QStringList&)
{
    printHelp();
    return 0;
}

int askToQuit(const QStringList&)
{
    const qint32 outcome = InstanceGuard::requestQuit(kQuitTimeoutMs);
    say(quitOutcomeName(outcome));
    // Having no tray to stop counts as success, like a tray that stopped; other outcomes give 1.
    return outcome == QuitStopped || outcome == QuitNoTray ? 0 : 1;
}

int sendDisplayTest(const QStringList& arguments)
{
    // The dereference relies on the table's test having found the argument. sizeof counts the
    // terminating null, so 16 - 1 = 15 characters are cut and "--display-test=off" gives "off".
    const QString action = argumentStarting(arguments, kDisplayTest)->mid(qsizetype(sizeof kDisplayTest) - 1);
    const bool sent = InstanceGuard::sendDisplayAction(action, kDisplayActionReplyMs);
    say(sent ? QStringLiteral("display-action-sent") : QStringLiteral("display-action-failed"));
    return sent ? 0 : 1;
}

int promoteIcon(const QStringList&)
{
    const bool promoted = promoteTrayIcon(nativeAppPath());
    // Written just after a success, so a failed attempt leaves the stored choice as it was.
    if (promoted)
        TraySettings::instance().writeFlag("icon/promoted", &TrayChoices::iconPromoted, true);
    return promoted ? 0 : 1;
}

int compareAudits(const QStringList& arguments)
{
    // Stays the exit code, 0, unless the comparison sets another.
    int code = 0;
    UiAudit::runDiffOption(arguments, code);
    return code;
}

// run is called just after asks returned true for the same list, so a handler may count on its
// argument being there.
struct Mode
{
    bool (*asks)(const QStringList& arguments);
    int (*run)(const QStringList& arguments);
};

// In the order the start-up answers them: the first asked for is the one that runs.
constexpr Mode kModes[] = {
    {[](const QStringList& a) { return hasArgument(a, "--help") || hasArgument(a, "-h"); },
     &showHelp},
    {[](const QStringList& a) { return hasArgument(a, "--quit"); }, &askToQuit},
    {[](const QStringList& a) { return argumentStarting(a, kDisplayTest).has_value(); },
     &sendDisplayTest},
    {[](const QStringList& a) { return hasArgument(a, "--promote-tray"); }, &promoteIcon},
    {[](const QStringList& a) { return argumentStarting(a, kAuditDiff).has_value(); },
     &compareAudits},
};

} // namespace

QStringList trayArguments(const QStringList& arguments)
{
    const qsizetype engineAt = arguments.indexOf(QLatin1String(kEngine));
    // From "app --quit --engine --help" this keeps "app --quit", so the server's "--help" does not
    // trigger the tray's. The match is on the whole argument; "--engine=x" does not cut.
    return engineAt < 0 ? arguments : arguments.first(engineAt);
}

bool asked(const QStringList& arguments)
{
    const QStringList own = trayArguments(arguments);
    return std::ranges::any_of(kModes, [&own](const Mode& mode) { return mode.asks(own); });
}

std::optional<int> run(const QStringList& arguments)
{
    const QStringList own = trayArguments(arguments);
    for (const Mode& mode : kModes) {
        if (mode.asks(own))
            return mode.run(own);
    }
    return std::nullopt;
}

QString help()
{
    // Descriptions start at column 21; a longer switch, like the display test, puts its text on
    // the next line.
    return QStringLiteral(
        "  -h, --help         this text, and exit\n"
        "  --display-test=ACTION\n"
        "                     have the running copy carry out a display action, and exit\n"
        "  --promote-tray     show the icon on the taskbar itself, not in its overflow, and exit\n"
        "  --engine ARGS...   hand every argument after it to the server, unread by the tray\n");
}

} // namespace Vonari::OneShotModes
