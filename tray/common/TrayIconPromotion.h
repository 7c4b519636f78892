#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace Vonari {

// The ids of the Explorer processes of this logon session (the Windows folder's explorer.exe),
// in snapshot order.
QList<uint32_t> explorerProcessIds();

// The "--promote-tray" run for the program at `nativePath` (its executable): edits Explorer's
// IconStreams record so that the icon sits on the taskbar at its front, stopping Explorer
// around the store and starting it again in the user's name. True when the icon is, or already
// was, set to the front. Its lines go to the tray log.
bool promoteTrayIcon(const QString& nativePath);

} // namespace Vonari
