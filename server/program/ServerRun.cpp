#include "program/ProcessOptions.h"
#include "program/ServerRun.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/UpdateDiagnostics.h"
#include "core/Server.h"
#include "core/ServerSettings.h"
#include "links/LaneServer.h"
#include "links/TcpLinkListener.h"
#include "program/Banner.h"
#include "program/Beacon.h"
#include "program/CommandLine.h"
#include "program/EnvironmentSettings.h"
#include "program/MachineIdentity.h"
#include "program/OptionArguments.h"
#include "program/PlatformServices.h"
#include "program/ProcessPlatform.h"
#include "program/Shutdown.h"
#include "program/StopSignalRelay.h"
#include "program/TrayIpc.h"
#include "usb/UsbAccessoryIdentity.h"
#include "usb/UsbLinkListener.h"
#include "windows/StopEvent.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace Vonari {

namespace {

constexpr std::chrono::milliseconds kStopPoll{100};

// The serving run's lines, once the server and the beacon exist: the banner, the start, and
// the beacon when the product's own clients are to find the server. False after a failed
// start, which the tray learns as a port conflict when the port was not to be had; any other
// cause it learns from the exit code and the lines before it.
bool startServing(Server& server, Beacon& beacon, uint16_t port)
{
    printBanner();
    if (!server.start()) {
        logError("failed to start server");
        if (server.portRefused())
            sendIpcLine(QStringLiteral("PORT_CONFLICT %1").arg(port));
        return false;
    }
    logBlankLine();
    if (options().productProtocol) {
        activeBeacon = &beacon;
        beacon.start();
    }
    return true;
}

// The tablet learns which computer asks it to become an accessory before the host exists.
void setAccessoryIdentity()
{
    accessoryDescription() = machineIdentity().toStdString();
    accessorySerial() = networkName().toStdString();
}

} // namespace

int runServer(const QCommandLineParser& parser, const QStringList& arguments, Clock& clock)
{
    if (raiseProcessPriority())
        logOutput("process priority raised (above normal)");
    if (!applyOptions(parser, arguments, mutableOptions()) || !parsePort(parser))
        return 1;
    const std::optional<EnvironmentSettings> environment = EnvironmentSettings::fromProcess();
    if (!environment)
        return 1;
    UpdateDiagnostics diagnostics(environment->diagnostics);
    ServerSettings settings = ServerSettings::from(options());
    environment->applyTo(settings);
    settings.session.diagnostics = &diagnostics;

    const bool withTray = isOptionSet(parser, kIpcOption);
    StopSignalRelay signalRelay(withTray);
    installStopWatcher([] { stopRequested.store(true); });
    const std::unique_ptr<Timer> stopPoll =
        clock.createTimer(nullptr, Timer::Shots::Repeat, [] { takeStopRequests(); });
    stopPoll->start(kStopPoll);

    if (withTray)
        connectToTray(optionValue(parser, kIpcOption));

    const auto port = uint16_t(optionValue(parser, kPortOption).toInt());
    const bool setupMode = isOptionSet(parser, kSetupModeOption);
    if (setupMode)
        sendIpcLine(QStringLiteral("CAP_GRANTED"));

    // Outlives the server, whose sessions offer lanes on it.
    LaneServer lanes(clock);
    Server server(platformServices(clock, CaptureSettings::from(options()), options().stickyKeys),
                  settings, lanes, port, clock);
    activeServer = &server;
    server.addListener(new TcpLinkListener(clock));
    UsbLinkListener* usb = nullptr;
    if (options().usb) {
        setAccessoryIdentity();
        usb = new UsbLinkListener(clock);
        server.addListener(usb);
    }
    Beacon beacon(port, clock);

    if (setupMode) {
        logOutput("[host] setup mode - waiting for IPC commands");
    } else if (!startServing(server, beacon, port)) {
        activeServer = nullptr;
        return 1;
    }
    if (trayConnected())
        attachTray({&server, usb, &beacon, port}, setupMode);

    const int result = QCoreApplication::exec();
    activeServer = nullptr;
    activeBeacon = nullptr;
    ipcSocket = nullptr;
    return result;
}

} // namespace Vonari
