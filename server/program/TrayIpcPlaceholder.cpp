#include "base/Log.h"
#include "program/TrayIpc.h"

#include <QLocalSocket>

// This build does not talk to the tray: it never connects, so every line is logged as
// dropped and nothing is attached.

namespace Vonari {

QLocalSocket* ipcSocket = nullptr;

void connectToTray(const QString&) {}

bool trayConnected()
{
    return ipcSocket != nullptr && ipcSocket->state() == QLocalSocket::ConnectedState;
}

void sendIpcLine(const QString& line)
{
    // Debug beams are large and only meant for the tray's window.
    if (!line.startsWith(QLatin1String("CLIENT_DEBUG_BEAM ")))
        logOutput("[host] IPC not connected, dropping: %s", qUtf8Printable(line));
}

void attachTray(const TrayContext&, bool) {}

} // namespace Vonari
