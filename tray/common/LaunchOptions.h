#pragma once

#include <QString>
#include <QStringList>

namespace Vonari {

// The tray's launch switches, parsed once by the start-up, and the mark the controller sets when
// the user first reaches for the menu.
struct LaunchOptions
{
    qint32 login = 0; // 1 when the login agent started the program
    bool reset = false;
    bool userInteracted = false;
    QString loginItemCommand;
    bool setupPreview = false;
    qint32 previewPhase = 2; // the setup phase a preview starts at, 1 to 14
};

// Every argument is looked at, the program's path included; later ones win.
LaunchOptions parseLaunchOptions(const QStringList& arguments);
// "mode=... reset=... preview=..." for the start-up's log.
QString describeLaunchOptions(const LaunchOptions& options);
// The switches' lines for the program's help text.
QString launchOptionsHelp();

} // namespace Vonari
