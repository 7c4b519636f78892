#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

class QLocalSocket;

namespace Vonari {

class Beacon;
class Server;
class TrayLineReader;
class UsbLinkListener;

// The connection to the tray program's local socket, or null; a child of the application
// object, used only on the main thread.
extern QLocalSocket* ipcSocket;

// The pause after a failed try to reach the tray.
inline constexpr std::chrono::milliseconds kTrayRetryPause{200};

// Connects to the tray's socket of that name, up to ten tries with the pause after each failed
// one; sets ipcSocket on success. There is no later reconnection.
void connectToTray(const QString& name, std::chrono::milliseconds retryPause = kTrayRetryPause);

// Whether ipcSocket is set and connected.
bool trayConnected();

// Sends one line, without its terminator, to the tray, or logs that it was dropped.
void sendIpcLine(const QString& line);

// What the tray's commands act on, fixed for the run.
struct TrayContext
{
    Server* server;
    UsbLinkListener* usb; // null without the cable
    Beacon* beacon;
    uint16_t port;
};

// Reads and acts on every complete line the tray has sent, until a shutdown has begun. "STOP"
// ends the process.
void handleIpcLines(const TrayContext& context, TrayLineReader& lines);

// With a connected tray: reports the start (outside setup mode), relays the server's, the
// beacon's and the cable's signals as lines, reads the tray's commands, and shuts the server
// down when the tray goes away.
void attachTray(const TrayContext& context, bool setupMode);

} // namespace Vonari
