#pragma once

#include <QString>

#include <cstdint>

class QLocalSocket;

namespace Vonari {

class Beacon;
class Server;

// The connection to the tray program's local socket, or null; a child of the application
// object, used only on the main thread.
extern QLocalSocket* ipcSocket;

// Connects to the tray's socket of that name, up to ten tries; sets ipcSocket on success.
void connectToTray(const QString& name);

// Whether ipcSocket is set and connected.
bool trayConnected();

// Sends one line, without its terminator, to the tray, or logs that it was dropped.
void sendIpcLine(const QString& line);

// What the tray's commands act on.
struct TrayContext
{
    Server* server;
    Beacon* beacon;
    uint16_t port;
};

// With a connected tray: reports the start (outside setup mode), relays the server's and the
// beacon's signals as lines, reads the tray's commands, and shuts the
// server down when the tray goes away.
void attachTray(const TrayContext& context, bool setupMode);

} // namespace Vonari
