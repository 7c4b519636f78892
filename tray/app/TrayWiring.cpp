/*
 * Turns signals into tray state and server commands. Server events set the tray's state and setup
 * phase, the tray's requests become text lines or start and stop calls on the host, and a second
 * copy's requests open the menu or setup, change the display or quit. The setup phase, which the
 * tray holds, decides what an event means: the same granted permission can advance a setup, resend
 * commands or just show a toast. A quit sets its flag first, then removes the menu and icon and
 * asks the host to stop; the event loop ends only when the host reports that it is ready.
 */
#include "app/TrayWiring.h"

#include "app/EngineHost.h"
#include "app/NativeHelper.h"
#include "app/Tray.h"
#include "base/Log.h"
#include "common/InstanceGuard.h"
#include "common/LaunchOptions.h"
#include "common/TerminationSignal.h"
#include "common/TraySettings.h"
#include "debugstore/DebugStore.h"
#include "diagnostics/Watcher.h"
#include "windows/TimerResolution.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <string_view>

namespace Vonari {

namespace {

constexpr int kToastMs = 6000;
constexpr int kWarmthAbsent = 255; // the panel has no warmth control
// Serves as a whole requirement value and as a mask: clearing it from a completed value of 3
// leaves 2.
constexpr int kNeedsCapture = 1;   // setup requirement and completed-capability bit

// The display actions a second copy may send, by verb.
struct DisplayActionVerb
{
    std::string_view verb;
    void (*apply)(Tray& tray, int number);
};

// The switches take any non-zero number as on, so "mirror:1" and "mirror:5" both turn mirroring on
// and "mirror:0" turns it off; "preset" passes its number through. The lambdas capture nothing,
// which lets them convert to plain function pointers.
constexpr DisplayActionVerb kDisplayActionVerbs[] = {
    {"best", [](Tray& tray, int number) { tray.setResEnable(number != 0); }},
    {"preset", [](Tray& tray, int number) { tray.setPreset(number); }},
    {"mirror", [](Tray& tray, int number) { tray.userSetMirrorMode(number != 0); }},
    {"portrait", [](Tray& tray, int number) { tray.setPortrait(number != 0); }},
};

} // namespace

// The debug callback binds to the tray object itself, not to the parts argument, so it stays valid
// after the constructor returns.
TrayWiring::TrayWiring(const TrayParts& parts)
    : m_parts(parts), m_quitFilter([this] { return takeOverQuit(); }),
      m_debugOffers([&tray = parts.tray](const QString& content) { tray.saveClientDebug(content); })
{
    wireServerEvents();
    wireTrayRequests();
    wireInstanceRequests();
    // The parts hold a QCoreApplication, but only a QGuiApplication has an activation state to
    // follow.
    if (auto* gui = qobject_cast<QGuiApplication*>(&m_parts.application)) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                &TrayWiring::onApplicationState);
    }
    m_parts.application.installEventFilter(&m_quitFilter);
    // Polling brings the termination request to the GUI thread, where the menu, icon and host may
    // be touched.
    connect(&m_terminationPoll, &QTimer::timeout, this, &TrayWiring::pollTermination);
    m_terminationPoll.start(kTerminationPollMs);
    // Activation before the loop's first pass belongs to the start itself.
    QMetaObject::invokeMethod(this, [this] { m_loopRunning = true; }, Qt::QueuedConnection);
}

TrayWiring::~TrayWiring()
{
    // Taken off before the members are destroyed, so no quit event can reach a callback that
    // points into a dying object. The application therefore has to outlive the wiring.
    m_parts.application.removeEventFilter(&m_quitFilter);
}

// The lambdas refer to the tray and host objects, not to the local names, so they remain valid
// after this returns. Connections with this as their context end with the wiring.
void TrayWiring::wireServerEvents()
{
    Tray& tray = m_parts.tray;
    EngineHost& host = m_parts.host;
    // A new start clears the clients and address of the previous run; the started event brings the
    // new address.
    connect(&host, &EngineHost::starting, this, [this, &tray] {
        tray.setState(Tray::Starting);
        dropClients();
        tray.setRealIP(QString(), 0);
    });
    connect(&host, &EngineHost::stopped, this, [this, &tray] {
        // A quit leaves the state as it was while the icon goes.
        if (m_quitting)
            return;
        tray.setState(Tray::Stopped);
        dropClients();
        tray.setRealIP(QString(), 0);
    });
    // The loop ends here and not in beginQuit(), so events are still handled while the server
    // stops.
    connect(&host, &EngineHost::quitReady, this, [] {
        NativeHelper::closeMenu();
        QCoreApplication::quit();
    });
    connect(&host, &EngineHost::started, this, &TrayWiring::onStarted);
    // The event carries only an address, so the known port is read back and written again
    // unchanged; the next handler keeps hostname and kind the same way.
    connect(&host, &EngineHost::beaconIP, this,
            [&tray](const QString& ip) { tray.setRealIP(ip, tray.realPort()); });
    connect(&host, &EngineHost::beaconSupportedChanged, this, [&tray](bool supported) {
        tray.setBeaconInfo(tray.beaconHostname(), tray.beaconKind(), supported);
    });
    connect(&host, &EngineHost::clientCountChanged, this, &TrayWiring::onClientCount);
    connect(&host, &EngineHost::clientBacklight, &tray, &Tray::setBacklight);
    connect(&host, &EngineHost::clientWarmth, this, &TrayWiring::onClientWarmth);
    connect(&host, &EngineHost::clientOrientation, &tray, &Tray::setPortrait);
    connect(&host, &EngineHost::clientDebugBeam, &m_debugOffers, &ClientDebugOffers::take);
    // The state changes in every phase, but only a setup that is still connecting moves to the
    // permission phase, so one that is further on isn't pulled back.
    connect(&host, &EngineHost::capNeeded, this, [this, &tray] {
        tray.setState(Tray::WaitingPermission);
        if (phase() == Tray::PhaseConnecting)
            tray.setSetupPhase(Tray::PhaseCap);
    });
    connect(&host, &EngineHost::capWaiting, this, &TrayWiring::onCapWaiting);
    connect(&host, &EngineHost::capGranted, this, &TrayWiring::onCapGranted);
    // Only a setup waiting for the network step moves on; the event changes nothing in other
    // phases.
    connect(&host, &EngineHost::networkDone, this, [this, &tray] {
        if (phase() == Tray::PhaseNetworkBusy)
            tray.setSetupPhase(Tray::PhaseNetworkDone);
    });
    connect(&host, &EngineHost::portConflict, this, &TrayWiring::onPortConflict);
    connect(&host, &EngineHost::displayState, &tray, &Tray::applyDisplayState);
    connect(&host, &EngineHost::usbState, &tray, &Tray::setUsbState);
}

void TrayWiring::wireTrayRequests()
{
    Tray& tray = m_parts.tray;
    EngineHost& host = m_parts.host;
    // The closure keeps the bare pointer and not a copy of the text, so it may be given only
    // string literals, which live as long as the program.
    const auto sendLine = [&host](const char* line) {
        return [&host, line] { host.send(QString::fromLatin1(line)); };
    };
    // The popup's Exit quits even while a quit is under way.
    connect(&tray, &Tray::reqQuit, this, &TrayWiring::requestQuit);
    connect(&tray, &Tray::displayTrace, &m_parts.debugStore, &DebugStore::recordDisplayTrace);
    // A staged run stops here: quitting and the display trace are connected, while nothing below
    // that would start or command a server is.
    if (m_parts.staged)
        return;
    connect(&tray, &Tray::reqStart, &host, &EngineHost::start);
    connect(&tray, &Tray::reqStop, &host, &EngineHost::stop);
    connect(&tray, &Tray::reqRestart, &host, &EngineHost::restart);
    // A server that is still running only needs to repeat its direct step; one that has gone has
    // to be started afresh.
    connect(&tray, &Tray::reqRetryAfterPortConflict, this, [&host] {
        if (host.isRunning())
            host.send(QStringLiteral("SETUP_DIRECT"));
        else
            host.start();
    });
    connect(&tray, &Tray::reqUsbQuery, this, sendLine("USB_QUERY"));
    connect(&tray, &Tray::reqBacklight, this,
            [&host](int v) { host.send(QStringLiteral("BACKLIGHT %1").arg(v)); });
    connect(&tray, &Tray::reqWarmth, this,
            [&host](int v) { host.send(QStringLiteral("WARMTH %1").arg(v)); });
    connect(&tray, &Tray::reqRescale, this, [&host](int w, int h) {
        host.send(QStringLiteral("CAPTURE_RESIZE %1 %2").arg(w).arg(h));
    });
    connect(&tray, &Tray::reqDisplay, this,
            [&host](bool enabled, int w, int h, bool hidpi, bool mirror, int scale,
                    qulonglong requestId, const QString& origin) {
                sendDisplayRequest(host, enabled, w, h, hidpi, mirror, scale, requestId, origin);
            });
    connect(&tray, &Tray::reqSetupCap, this, sendLine("SETUP_CAP"));
    connect(&tray, &Tray::reqSetupRetryCap, this, sendLine("SETUP_RETRY_CAP"));
    connect(&tray, &Tray::reqSetupNetwork, this, sendLine("SETUP_NETWORK"));
    connect(&tray, &Tray::reqSetupDirect, this, sendLine("SETUP_DIRECT"));
    connect(&m_parts.debugStore, &DebugStore::captureRequested, this, [&host](unsigned display) {
        host.send(QStringLiteral("CAPTURE_DISPLAY %1").arg(display));
    });
}

void TrayWiring::wireInstanceRequests()
{
    InstanceGuard& guard = m_parts.guard;
    connect(&guard, &InstanceGuard::showRequested, this, &TrayWiring::onShowRequested);
    connect(&guard, &InstanceGuard::displayActionRequested, this,
            [this](const QString& action) { applyDisplayAction(m_parts.tray, action); });
    // Goes through takeOverQuit() and not requestQuit(), so a repeated request during a quit does
    // nothing.
    connect(&guard, &InstanceGuard::quitRequested, this, &TrayWiring::takeOverQuit);
}

void TrayWiring::onStarted(const QString& ip, int port, const QString& hostname,
                           const QString& kind, bool beaconSupported)
{
    Tray& tray = m_parts.tray;
    // The address and beacon data are stored before the state turns to Running, so they are in
    // place when it does.
    tray.setRealIP(ip, port);
    tray.setBeaconInfo(hostname, kind, beaconSupported);
    tray.setState(Tray::Running);
    tray.clearPortConflict();
    // Only phases that wait for the server change. A direct step under way ends at its done page
    // if the setup needs that step, else the setup is complete. A port retry goes to its done
    // page, while a server that comes up with the port phase merely open completes the setup.
    switch (phase()) {
    case Tray::PhaseDirectBusy:
        tray.setSetupPhase(tray.setupNeedsDirect() ? Tray::PhaseDirectDone : Tray::PhaseComplete);
        break;
    case Tray::PhasePortBusy:
        tray.setSetupPhase(Tray::PhasePortDone);
        break;
    case Tray::PhasePort:
        tray.setSetupPhase(Tray::PhaseComplete);
        break;
    default:
        break;
    }
}

void TrayWiring::dropClients()
{
    // No server serves a client any more, though none said goodbye.
    holdTimerResolution(false);
    m_parts.tray.setClients(0);
}

void TrayWiring::onClientCount(int count)
{
    Tray& tray = m_parts.tray;
    // The system timer runs at 1 ms while a client is served, for the frame pacing.
    holdTimerResolution(count > 0);
    tray.setClients(count);
    // Going from 2 clients to 1 keeps the panel's features; going to 0 clears them and the
    // portrait setting, since they came from clients that have left.
    if (count != 0)
        return;
    tray.setHasAmbrel(false);
    tray.setHasWarmth(false);
    tray.setPortrait(false);
}

void TrayWiring::onClientWarmth(int warmth)
{
    Tray& tray = m_parts.tray;
    // Any warmth report comes from the maker's panel, even one without a warmth control.
    tray.setHasAmbrel(true);
    // A report of 255 marks the panel as present without the control; 128 marks both and stores
    // 128 as the warmth.
    if (warmth == kWarmthAbsent) {
        tray.setHasWarmth(false);
        return;
    }
    tray.setHasWarmth(true);
    tray.setWarmth(warmth);
}

void TrayWiring::onCapWaiting()
{
    m_parts.tray.setState(Tray::WaitingPermission);
    // Without a setup phase the wait means that the permission went missing in normal use. A setup
    // already under way deals with it itself.
    if (phase() == Tray::PhaseNone)
        onPermissionLost();
}

void TrayWiring::onPermissionLost()
{
    Tray& tray = m_parts.tray;
    TraySettings& settings = m_parts.settings;
    // A negative stored value would have nearly all bits set: -1 without bit 1 is -2, which still
    // claims other capabilities. Clamped to 0, it claims none.
    const int completed = std::max(settings.choices().setupCompletedCapabilities, 0);
    settings.write("setup/completedCapabilities", &TrayChoices::setupCompletedCapabilities,
                   completed & ~kNeedsCapture);
    settings.setSetupComplete(false);
    // The setup is limited to screen capture, the one capability just cleared above.
    tray.setSetupRequirements(kNeedsCapture);
    if (untouchedLoginStart()) {
        // Nobody is at the PC yet: the setup waits for the first look at the menu.
        logOutput("[tray] permission lost, deferring setup until the user opens the menu");
        // Returns without a restart or a visible phase; the connecting phase is handed over as the
        // one to begin with later.
        tray.setDeferredSetup(true, Tray::PhaseConnecting, true);
        return;
    }
    logOutput("[tray] permission lost at runtime, re-entering setup");
    tray.setRememberIconPos(false);
    tray.setSetupAutoAdvance(true);
    // Has to precede the restart, which goes by the phase in force.
    tray.setSetupPhase(Tray::PhaseConnecting);
    // Restarted in setup mode, since a setup phase now runs.
    if (!m_parts.staged)
        m_parts.host.restart();
}

void TrayWiring::onCapGranted()
{
    // A setup waiting for the permission moves to its done page. In the port phases the page
    // stays, and the server is told to go on with network and direct setup, in that order. Without
    // a setup a toast is enough.
    switch (phase()) {
    case Tray::PhaseCapBusy:
    case Tray::PhaseConnecting:
        m_parts.tray.setSetupPhase(Tray::PhaseCapDone);
        break;
    case Tray::PhasePort:
    case Tray::PhasePortBusy:
        m_parts.host.send(QStringLiteral("SETUP_NETWORK"));
        m_parts.host.send(QStringLiteral("SETUP_DIRECT"));
        break;
    case Tray::PhaseNone:
        m_parts.tray.showToast(QStringLiteral("Screen capture granted"), kToastMs);
        break;
    default:
        break;
    }
}

void TrayWiring::onPortConflict(int port)
{
    logOutput("[tray] received PORT_CONFLICT on port %d", port);
    Tray& tray = m_parts.tray;
    // The waiting state is shared with a missing permission; the port stored next tells the two
    // apart.
    tray.setState(Tray::WaitingPermission);
    tray.setPortConflict(port);
    // Read once, so that the way the conflict is presented and the decision on relaunching agree.
    const bool nobodyThere = untouchedLoginStart();
    tray.presentPortConflict(nobodyThere);
    // Relaunches into the held port would only bring the notice back and use up the failures
    // in a row while the user decides; with nobody there, the holder may yet go by itself.
    if (!nobodyThere)
        m_parts.host.holdRelaunch();
}

void TrayWiring::onShowRequested()
{
    // A deferred setup starts here.
    m_parts.tray.noteUserInteraction();
    // Comes after the interaction is noted, because the choice reads the phase: a setup that has
    // just begun is then shown instead of the menu.
    showSetupOrMenu();
}

void TrayWiring::showSetupOrMenu()
{
    if (phase() != Tray::PhaseNone)
        NativeHelper::reshowSetup();
    else
        NativeHelper::openMenu();
}

void TrayWiring::onApplicationState(Qt::ApplicationState state)
{
    // The window returns only for an activation during a running loop and a setup phase, and not
    // while a login start is still untouched, when no user has asked for it.
    if (state != Qt::ApplicationActive || !m_loopRunning || untouchedLoginStart()
        || phase() == Tray::PhaseNone)
        return;
    uiAct(QStringLiteral("setup"), "reshow", QStringLiteral("app became active"));
    NativeHelper::reshowSetup();
}

void TrayWiring::pollTermination()
{
    if (!takeTerminationRequest())
        return;
    // Also during a polite quit: a second signal must not wait for the server.
    logOutput("[tray] shutting down...");
    // Calls beginQuit() directly, since takeOverQuit() does nothing once a quit is marked.
    beginQuit(true);
}

bool TrayWiring::takeOverQuit()
{
    // The first call returns true and holds the quit back while the server stops. When quitReady
    // then calls QCoreApplication::quit(), the flag is set and false lets it through.
    if (m_quitting)
        return false;
    requestQuit();
    return true;
}

void TrayWiring::requestQuit()
{
    logOutput("[tray] quit requested");
    beginQuit(false);
}

void TrayWiring::beginQuit(bool force)
{
    // Set before the host is asked to quit, because the stopped handler leaves the tray's state
    // alone only once the flag is up. A forced quit may repeat the whole sequence after a polite
    // one.
    m_quitting = true;
    NativeHelper::closeMenu();
    NativeHelper::removeIcon();
    m_parts.host.quit(force);
}

UiProbe::Hooks TrayWiring::probeHooks()
{
    Tray& tray = m_parts.tray;
    UiProbe::Hooks hooks;
    hooks.showMenu = NativeHelper::openMenu;
    hooks.closeMenu = NativeHelper::closeMenu;
    hooks.menuWindow = NativeHelper::menuWindow;
    hooks.menuVisible = NativeHelper::menuVisible;
    hooks.watchChanges = [](const std::function<void(bool)>&) {};
    // Evaluated now, once, unlike the callbacks around it, which ask at the time they are called.
    hooks.menuWaitsForPlacement = NativeHelper::iconSuspect();
    hooks.showAdvanced = [&tray](bool show) { tray.setAdvShow(show); };
    // Captures the wiring, so the hooks must not be used after it is gone.
    hooks.quit = [this] { beginQuit(false); };
    return hooks;
}

bool TrayWiring::untouchedLoginStart() const
{
    // Reads the shared launch options each time, so the answer turns false as soon as an
    // interaction is recorded there.
    return m_parts.launch.login != 0 && !m_parts.launch.userInteracted;
}

int TrayWiring::phase() const
{
    return m_parts.tray.setupPhase();
}

void sendDisplayRequest(EngineHost& host, bool enabled, int width, int height, bool hidpi,
                        bool mirror, int scale, qulonglong requestId, const QString& origin)
{
    // Encoding keeps spaces and line breaks in the origin from splitting the line: "a b" becomes
    // "YSBi", and "menu" becomes "bWVudQ" without its padding.
    const QString encoded = QString::fromLatin1(origin.toUtf8().toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The fields go by position, with flags as 0 or 1. An enabled 1920 by 1080 display at scale
    // 100, request 7 from "menu", gives "DISPLAY 1 1920 1080 0 0 100 7 bWVudQ".
    host.send(QStringLiteral("DISPLAY %1 %2 %3 %4 %5 %6 %7 %8")
                  .arg(enabled ? 1 : 0)
                  .arg(width)
                  .arg(height)
                  .arg(hidpi ? 1 : 0)
                  .arg(mirror ? 1 : 0)
                  .arg(scale)
                  .arg(requestId)
                  .arg(encoded));
}

void applyDisplayAction(Tray& tray, const QString& action)
{
    // "preset:2" has the two parts needed, while "best" and "best:1:2" are dropped. Empty parts
    // are kept, so "preset:" still has two and its number becomes 0.
    const QStringList parts = action.split(u':', Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return;
    bool isNumber = false;
    int number = parts[1].toInt(&isNumber);
    if (!isNumber)
        number = 0;
    // The array has to outlive the loop, as the string view compared there only points into it.
    const QByteArray verb = parts[0].toUtf8();
    for (const DisplayActionVerb& entry : kDisplayActionVerbs) {
        if (entry.verb == std::string_view(verb.constData(), size_t(verb.size()))) {
            entry.apply(tray, number);
            return;
        }
    }
}

} // namespace Vonari
