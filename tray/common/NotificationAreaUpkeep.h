#pragma once

#include <windows.h>

#include <QString>

namespace Vonari {

// Asks the shell to drop the notification-area icons with this tooltip that earlier runs left
// behind when they ended without removing them: the pointer is passed over each such icon,
// which makes the shell notice that its owner is gone. The number of icons so touched.
int sweepStaleTrayIcons(const QString& tooltip);

// Starts the Windows folder's explorer.exe, with the user's primary token when one is given
// (falling back to a plain start); true when a process was started. Nothing is started when
// the Windows folder cannot be read.
bool restartExplorer(HANDLE token);

} // namespace Vonari
