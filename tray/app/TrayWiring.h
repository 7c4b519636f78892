#pragma once

#include "app/ClientDebugOffers.h"
#include "common/QuitEventFilter.h"
#include "diagnostics/UiProbe.h"

#include <QObject>
#include <QString>
#include <QTimer>

class DebugStore;
class EngineHost;
class QCoreApplication;

namespace Vonari {

class InstanceGuard;
class Tray;
class TraySettings;
struct LaunchOptions;

// The long-lived objects of a tray run, which the wiring connects; none of them owned.
struct TrayParts
{
    QCoreApplication& application;
    Tray& tray;
    EngineHost& host;
    DebugStore& debugStore;
    InstanceGuard& guard;
    LaunchOptions& launch;
    TraySettings& settings;
    // The stage's run: the host only reads the lines fed to it, and no request of the controller
    // reaches a server.
    bool staged = false;
};

// What connects the tray's parts: the server's events to the controller, the controller's
// requests to the server, a second copy's requests, the application's activation, the poll of
// the termination signal, and the one quit sequence that stops the server before the event loop
// ends. Built once by the start-up, after the parts and before the server starts; everything
// runs on the GUI thread.
class TrayWiring : public QObject
{
public:
    // Connects the parts, installs the quit event filter on the application, starts the
    // termination poll and queues the mark that the event loop runs.
    explicit TrayWiring(const TrayParts& parts);
    ~TrayWiring() override;
    TrayWiring(const TrayWiring&) = delete;
    TrayWiring& operator=(const TrayWiring&) = delete;

    // Marks the quit, closes the popup, removes the icon and has the host stop the server (or
    // terminate it, forced); the event loop ends when the host reports the server gone.
    void beginQuit(bool force);
    bool quitting() const { return m_quitting; }
    bool loopRunning() const { return m_loopRunning; }

    // The callbacks the probe and the stage drive the tray through.
    UiProbe::Hooks probeHooks();

    // The application's state changed: the setup window comes back when the application becomes
    // active while a setup runs.
    void onApplicationState(Qt::ApplicationState state);

    static constexpr int kTerminationPollMs = 100;

private:
    void wireServerEvents();
    void wireTrayRequests();
    void wireInstanceRequests();
    void onStarted(const QString& ip, int port, const QString& hostname, const QString& kind,
                   bool beaconSupported);
    // The server went with its clients: what they held goes too.
    void dropClients();
    void onClientCount(int count);
    void onClientWarmth(int warmth);
    void onCapWaiting();
    void onPermissionLost();
    void onCapGranted();
    void onPortConflict(int port);
    void onShowRequested();
    void showSetupOrMenu();
    void pollTermination();
    // The quit event's hook, also a second copy's quit: takes the first quit over, lets later
    // ones pass.
    bool takeOverQuit();
    // Logs the request and begins a polite quit.
    void requestQuit();
    // Started by the login agent and not yet touched by the user.
    bool untouchedLoginStart() const;
    int phase() const;

    TrayParts m_parts;
    bool m_quitting = false; // never cleared
    bool m_loopRunning = false;
    QTimer m_terminationPoll;
    QuitEventFilter m_quitFilter;
    ClientDebugOffers m_debugOffers;
};

// Sends the display request as the IPC line "DISPLAY ...", the origin in unpadded Base64url.
void sendDisplayRequest(EngineHost& host, bool enabled, int width, int height, bool hidpi,
                        bool mirror, int scale, qulonglong requestId, const QString& origin);

// A display action "verb:number" from a second copy: "best", "preset", "mirror" or "portrait";
// any other shape or verb is ignored.
void applyDisplayAction(Tray& tray, const QString& action);

} // namespace Vonari
