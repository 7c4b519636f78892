#include "program/TrayIpc.h"

#include "base/Log.h"
#include "core/CaptureTarget.h"
#include "core/CaptureTargetDescription.h"
#include "core/Server.h"
#include "core/SharedCaptureTarget.h"
#include "program/Banner.h"
#include "program/Beacon.h"
#include "program/ProcessOptions.h"
#include "program/Shutdown.h"
#include "program/TrayCommand.h"
#include "program/TrayLineReader.h"
#include "program/TrayLines.h"
#include "usb/UsbLinkListener.h"
#include "usb/UsbStatus.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QMetaObject>
#include <QThread>

#include <memory>
#include <optional>
#include <utility>

namespace Vonari {

QLocalSocket* ipcSocket = nullptr;

namespace {

constexpr int kConnectTries = 10;
constexpr int kConnectWaitMs = 500;
// Debug beams are large and only meant for the tray's window.
constexpr char kUnloggedPrefix[] = "CLIENT_DEBUG_BEAM ";

void setupDirect(const TrayContext& context)
{
    printBanner();
    if (context.server->start()) {
        sendIpcLine(startedLine(*context.beacon, context.port));
        return;
    }
    logError("[host] failed to start server");
    if (context.server->portRefused()) {
        sendIpcLine(QStringLiteral("PORT_CONFLICT %1").arg(context.port));
        return;
    }
    // Nothing in the way to offer to close: the tray sees the exit and relaunches, as after
    // any failed run. Nothing of the server runs after a failed start.
    exitProcess(1);
}

void setupNetwork(const TrayContext& context)
{
    if (options().productProtocol && activeBeacon == nullptr) {
        activeBeacon = context.beacon;
        context.beacon->start();
    }
    sendIpcLine(QStringLiteral("NETWORK_DONE"));
}

void switchCaptureTo(const TrayContext& context, const CaptureTarget& target)
{
    logOutput("[host] manual capture switch to %s", describeCaptureTarget(target).c_str());
    context.server->captureTarget().set(target);
    context.server->restartCapture();
}

void actOn(const TrayCommand& command, const TrayContext& context)
{
    using Kind = TrayCommand::Kind;
    Server& server = *context.server;
    switch (command.kind) {
    case Kind::Stop:
        shutdownServer();
    case Kind::Display:
        server.applyDisplayIntent(command.display);
        return;
    case Kind::DisplayQuery:
        sendIpcLine(displayStateLine(server));
        return;
    case Kind::UsbQuery:
        sendIpcLine(usbStateLine(context.usb ? context.usb->status() : UsbStatus{}));
        return;
    case Kind::Backlight:
        server.sendBacklight(uint8_t(command.level));
        return;
    case Kind::Warmth:
        server.sendWarmth(uint8_t(command.level));
        return;
    case Kind::CaptureDisplay:
        switchCaptureTo(context, command.target);
        return;
    case Kind::CaptureResize:
        server.setCaptureResize(command.width, command.height);
        return;
    case Kind::SetupCap:
    case Kind::SetupRetryCap:
        sendIpcLine(QStringLiteral("CAP_GRANTED"));
        return;
    case Kind::SetupNetwork:
        setupNetwork(context);
        return;
    case Kind::SetupDirect:
        setupDirect(context);
        return;
    }
}

// Each relay runs on the tray socket's thread, the main one, whichever thread emitted and
// wherever the server has moved the sender: the socket is written on its own thread alone.
template <typename Sender, typename Signal, typename Relay>
void relay(Sender& sender, Signal signal, Relay line)
{
    QObject::connect(&sender, signal, ipcSocket, std::move(line));
}

// A session's report reaches the server's thread as a queued call, which a stop does not take
// back: one that comes after the stop is of a session that no longer is, and the tray hears
// nothing of it.
template <typename Signal, typename Relay>
void relaySessionReport(Server& server, Signal signal, Relay line)
{
    relay(server, signal, [&server, line](const auto&... report) {
        if (server.isRunning())
            line(report...);
    });
}

void relayServer(Server& server)
{
    relay(server, &Server::connected, [&server] {
        sendIpcLine(QStringLiteral("CLIENT_CONNECTED %1").arg(server.sessionCount()));
    });
    relay(server, &Server::disconnected, [&server] {
        sendIpcLine(QStringLiteral("CLIENT_DISCONNECTED %1").arg(server.sessionCount()));
    });
    relaySessionReport(server, &Server::clientBacklightReceived, [](int level) {
        sendIpcLine(QStringLiteral("CLIENT_BACKLIGHT %1").arg(level));
    });
    relaySessionReport(server, &Server::clientWarmthReceived, [](int level) {
        sendIpcLine(QStringLiteral("CLIENT_WARMTH %1").arg(level));
    });
    relaySessionReport(server, &Server::clientOrientationReceived, [](bool isPortrait) {
        sendIpcLine(QStringLiteral("CLIENT_ORIENTATION %1").arg(isPortrait ? 1 : 0));
    });
    relaySessionReport(server, &Server::clientDebugBeamReceived, [](const QString& content) {
        sendIpcLine(QLatin1String(kUnloggedPrefix)
                    + QString::fromLatin1(content.toUtf8().toBase64()));
    });
    relay(server, &Server::displayStateChanged,
          [&server] { sendIpcLine(displayStateLine(server)); });
}

void relayBeacon(Beacon& beacon)
{
    relay(beacon, &Beacon::ipChanged,
          [](const QString& ip) { sendIpcLine(QStringLiteral("BEACON_IP %1").arg(ip)); });
    relay(beacon, &Beacon::supportedChanged, [&beacon] {
        sendIpcLine(QStringLiteral("BEACON_SUPPORTED %1").arg(beacon.supported() ? 1 : 0));
    });
}

// The listener lives on the server's waiting room's thread, and its statuses come to the main
// thread as queued calls, some of them perhaps still waiting when the relay is made: the
// status of the moment goes behind them, so that the tray never sees the cable go back.
void relayUsb(UsbLinkListener& usb)
{
    relay(usb, &UsbLinkListener::usbStatusChanged,
          [](const UsbStatus& status) { sendIpcLine(usbStateLine(status)); });
    QMetaObject::invokeMethod(
        ipcSocket, [line = usbStateLine(usb.status())] { sendIpcLine(line); },
        Qt::QueuedConnection);
}

} // namespace

void connectToTray(const QString& name, std::chrono::milliseconds retryPause)
{
    auto* socket = new QLocalSocket(QCoreApplication::instance());
    for (int attempt = 0; attempt < kConnectTries; ++attempt) {
        socket->connectToServer(name, QIODevice::ReadWrite);
        if (socket->waitForConnected(kConnectWaitMs)) {
            logOutput("[host] connected to tray IPC");
            ipcSocket = socket;
            return;
        }
        // A try that timed out while still connecting would make the next one a no-op.
        socket->abort();
        QThread::msleep(static_cast<unsigned long>(retryPause.count()));
    }
    logError("[host] failed connecting to tray");
    delete socket;
}

bool trayConnected()
{
    return ipcSocket != nullptr && ipcSocket->state() == QLocalSocket::ConnectedState;
}

void sendIpcLine(const QString& line)
{
    const bool logged = !line.startsWith(QLatin1String(kUnloggedPrefix));
    if (!trayConnected()) {
        if (logged)
            logOutput("[host] IPC not connected, dropping: %s", qUtf8Printable(line));
        return;
    }
    if (logged)
        logOutput("[host] IPC send: %s", qUtf8Printable(line));
    ipcSocket->write(line.toUtf8() + '\n');
    ipcSocket->flush();
}

void handleIpcLines(const TrayContext& context, TrayLineReader& lines)
{
    // Lines read while the shutdown pumps events, "STOP" among them, are not acted on.
    while (ipcSocket != nullptr && !shutdownBegun()) {
        const std::optional<QByteArray> line = lines.nextLine();
        if (!line)
            return;
        if (const auto command = readTrayCommand(*line))
            actOn(*command, context);
    }
}

void attachTray(const TrayContext& context, bool setupMode)
{
    if (!setupMode)
        sendIpcLine(startedLine(*context.beacon, context.port));
    relayServer(*context.server);
    relayBeacon(*context.beacon);
    if (context.usb != nullptr)
        relayUsb(*context.usb);
    // What the socket holds for a line that has not ended is bounded too.
    ipcSocket->setReadBufferSize(2 * TrayLineReader::kMostLineBytes);
    QObject::connect(ipcSocket, &QLocalSocket::readyRead, ipcSocket,
                     [context, lines = std::make_shared<TrayLineReader>(*ipcSocket)] {
                         handleIpcLines(context, *lines);
                     });
    QObject::connect(ipcSocket, &QLocalSocket::disconnected, ipcSocket, [] {
        logOutput("[host] tray disconnected, shutting down...");
        joinShutdown();
    });
}

} // namespace Vonari
