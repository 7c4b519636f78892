/*
 * Turns the command line into a LaunchOptions record, and words that record for the log and the
 * switches for the help text. parseLaunchOptions makes one pass and passes over arguments it does
 * not know without an error, so switches handled elsewhere can share the command line.
 */
#include "common/LaunchOptions.h"

namespace Vonari {

namespace {

// Both ends of the range are valid phases.
constexpr qint32 kFirstPhase = 1;
constexpr qint32 kLastPhase = 14;

const QString kLogin = QStringLiteral("--login");
const QString kReset = QStringLiteral("--reset");
const QString kLoginItem = QStringLiteral("--login-item");
const QString kLoginItemIs = QStringLiteral("--login-item=");
const QString kPreview = QStringLiteral("--setup-preview");
const QString kPreviewIs = QStringLiteral("--setup-preview=");

} // namespace

LaunchOptions parseLaunchOptions(const QStringList& arguments)
{
    LaunchOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == kLogin) {
            options.login = 1;
        } else if (argument == kReset) {
            options.reset = true;
        } else if (argument.startsWith(kLoginItemIs)) {
            // Whatever follows the equals sign is taken unchecked; with nothing after it the
            // command is empty, as it is without the switch.
            options.loginItemCommand = argument.mid(kLoginItemIs.size());
        } else if (argument == kLoginItem) {
            // The command word is looked at again in its own turn; it matches no switch.
            if (i + 1 < arguments.size())
                options.loginItemCommand = arguments[i + 1];
        } else if (argument == kPreview) {
            // The phase is left alone: 2 by default, or the number an earlier --setup-preview=N
            // gave.
            options.setupPreview = true;
        } else if (argument.startsWith(kPreviewIs)) {
            options.setupPreview = true;
            bool number = false;
            const int phase = argument.mid(kPreviewIs.size()).toInt(&number);
            // A bad number still turns the preview on but does not change the phase:
            // --setup-preview=20 or =abc alone starts at phase 2.
            if (number && phase >= kFirstPhase && phase <= kLastPhase)
                options.previewPhase = phase;
        }
    }
    return options;
}

// A plain start gives "mode=user reset=0 preview=off"; with --login and --setup-preview=5 it is
// "mode=login reset=0 preview=5".
QString describeLaunchOptions(const LaunchOptions& options)
{
    return QStringLiteral("mode=%1 reset=%2 preview=%3")
        .arg(options.login == 1 ? QStringLiteral("login") : QStringLiteral("user"))
        .arg(options.reset ? 1 : 0)
        .arg(options.setupPreview ? QString::number(options.previewPhase) : QStringLiteral("off"));
}

// This text is separate from the parser, so a changed switch needs its line changed here by hand.
QString launchOptionsHelp()
{
    return QStringLiteral(
        "  --login            started by the login agent: show nothing, take no focus\n"
        "  --reset            clear every stored setting, then run normally\n"
        "  --login-item=CMD   on, off or status; drives the login item and exits\n"
        "  --quit             ask the running copy to close, wait for it, and exit\n"
        "  --setup-preview=N  walk the setup wizard from phase N with nothing behind it\n");
}

} // namespace Vonari
