/*
 * Joins the tray's parts into one controller for the QML windows, the icon and the server's side.
 * A call goes down to the part that owns the matter, and that part's signals come back through the
 * connections made in the constructor; the controller itself keeps little more than the server's
 * state, the client count, the window flags and the address. Values are stored before their signal
 * goes out, so a listener that reads back gets the new one. What the server is to do leaves as a
 * request signal for others to carry out.
 */
#include "app/Tray.h"

#include "app/NativeHelper.h"
#include "app/Toast.h"
#include "app/WindowPlacement.h"
#include "base/Log.h"
#include "common/LaunchOptions.h"
#include "common/LoginItem.h"
#include "common/SaveTextFile.h"
#include "common/TrayLog.h"
#include "common/TraySettings.h"
#include "diagnostics/Watcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <utility>

namespace Vonari {

namespace {

constexpr char kDisplaySettingsUrl[] = "ms-settings:display";
constexpr char kControlPanel[] = "control.exe";
constexpr char kDisplayApplet[] = "desk.cpl";

constexpr char kAdvancedWindowUrl[] = "qrc:/qml/Advanced.qml";
constexpr char kAdvancedWindowName[] = "advanced";
constexpr char kClientDebugName[] = "BrevaneGlance_%1.txt";
constexpr char kClientDebugStamp[] = "yyyyMMdd_HHmmss";
constexpr char kClientDebugTitle[] = "Share Performance Logs";

} // namespace

// The environment is moved into its member, so the later initialisers read the member and not the
// emptied parameter; it must stay declared ahead of the parts that use it. The parts get functions
// in place of copies, so a question such as whether the server runs is answered with the state at
// the time of asking.
Tray::Tray(TraySettings& settings, TrayEnvironment environment, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_environment(std::move(environment)),
      m_choices(settings),
      m_display(settings, m_environment.displayAnswerLimit,
                {[this] { return m_state == Running; }, [this] { return m_clients > 0; },
                 [this] { return m_menuShow; }}),
      m_drivers(m_environment, *this),
      m_setup(settings, m_environment.setupStepDelay),
      m_panel([this] { return m_state == Running; })
{
    connect(&m_choices, &ServerChoices::settingsChanged, this, &Tray::settingsChanged);
    connect(&m_choices, &ServerChoices::textStyleChanged, this,
            [this] { m_display.request("big-text-style"); });
    // Stopped is the one state left out: a changed setting must not ask for the restart of a
    // server that is not up.
    connect(&m_choices, &ServerChoices::restartWanted, this, [this] {
        if (m_state != Stopped)
            emit reqRestart();
    });
    connect(&m_display, &DisplayRequests::busyChanged, this, &Tray::displayBusyChanged);
    connect(&m_display, &DisplayRequests::resEnableChanged, this, &Tray::resEnableChanged);
    connect(&m_display, &DisplayRequests::presetChanged, this, &Tray::presetChanged);
    connect(&m_display, &DisplayRequests::mirrorModeChanged, this, &Tray::mirrorModeChanged);
    connect(&m_display, &DisplayRequests::portraitChanged, this, &Tray::portraitChanged);
    connect(&m_display, &DisplayRequests::reqRescale, this, &Tray::reqRescale);
    connect(&m_display, &DisplayRequests::reqDisplay, this, &Tray::reqDisplay);
    connect(&m_display, &DisplayRequests::displayTrace, this, &Tray::displayTrace);
    connect(&m_display, &DisplayRequests::closeMenuWanted, this, &Tray::closeMenu);
    connect(&m_display, &DisplayRequests::openMenuWanted, this, &Tray::openMenu);
    connect(&m_conflict, &PortConflict::changed, this, &Tray::portConflictChanged);
    connect(&m_conflict, &PortConflict::shownChanged, this, &Tray::portConflictShowChanged);
    connect(&m_conflict, &PortConflict::reqRetryAfterPortConflict, this,
            &Tray::reqRetryAfterPortConflict);
    // Closes only a menu that counts as shown, unlike the display's wish above, which closes it in
    // any case.
    connect(&m_conflict, &PortConflict::closeMenuWanted, this, &Tray::closeShownMenu);
    connect(&m_drivers, &DriverOffers::displaySupportChanged, this, &Tray::displaySupportChanged);
    connect(&m_drivers, &DriverOffers::displayStaleChanged, this, &Tray::displayStaleChanged);
    connect(&m_drivers, &DriverOffers::displayRepairingChanged, this,
            &Tray::displayRepairingChanged);
    connect(&m_drivers, &DriverOffers::displayInstallingChanged, this,
            &Tray::displayInstallingChanged);
    connect(&m_drivers, &DriverOffers::usbInstallingChanged, this, &Tray::usbInstallingChanged);
    connect(&m_drivers, &DriverOffers::reqUsbQuery, this, &Tray::reqUsbQuery);
    connect(&m_drivers, &DriverOffers::usbInstallEnded, this, &Tray::showUsbNotice);
    connect(&m_usb, &UsbAccessory::stateChanged, this, &Tray::usbStateChanged);
    connect(&m_usb, &UsbAccessory::noticeChanged, this, &Tray::usbNoticeChanged);
    connect(&m_usb, &UsbAccessory::closeMenuWanted, this, &Tray::closeShownMenu);
    // Not passed on directly: the handler brings the icon and the preview's facts up to date
    // before the controller's own signal goes out.
    connect(&m_setup, &SetupFlow::phaseChanged, this, &Tray::onSetupPhaseChanged);
    connect(&m_setup, &SetupFlow::requirementsChanged, this, &Tray::setupRequirementsChanged);
    // A kept-back setup is part of what the icon shows, so a change of it only needs the icon
    // chosen again.
    connect(&m_setup, &SetupFlow::deferredChanged, this, &Tray::chooseIcon);
    connect(&m_setup, &SetupFlow::reqSetupCap, this, &Tray::reqSetupCap);
    connect(&m_setup, &SetupFlow::reqSetupRetryCap, this, &Tray::reqSetupRetryCap);
    connect(&m_setup, &SetupFlow::reqSetupNetwork, this, &Tray::reqSetupNetwork);
    connect(&m_setup, &SetupFlow::reqSetupDirect, this, &Tray::reqSetupDirect);
    connect(&m_panel, &TabletPanel::backlightChanged, this, &Tray::backlightChanged);
    connect(&m_panel, &TabletPanel::warmthChanged, this, &Tray::warmthChanged);
    connect(&m_panel, &TabletPanel::hasAmbrelChanged, this, &Tray::hasAmbrelChanged);
    connect(&m_panel, &TabletPanel::hasWarmthChanged, this, &Tray::hasWarmthChanged);
    connect(&m_panel, &TabletPanel::reqBacklight, this, &Tray::reqBacklight);
    connect(&m_panel, &TabletPanel::reqWarmth, this, &Tray::reqWarmth);
}

Tray::~Tray()
{
    // Clients may still be connected when the tray ends, so the hold that setClients() took is let
    // go here as well.
    NativeHelper::releaseAwake();
    NativeHelper::removeIcon();
    // create() gave the window to its caller without a parent, so nothing else would delete it;
    // the component is a child of this object and goes with it.
    delete m_advancedWindow;
}

int Tray::resEnable() const
{
    return m_settings.choices().displayResEnable ? 1 : 0;
}

int Tray::preset() const
{
    return m_settings.choices().displayPreset;
}

QVariantList Tray::zoomScales() const
{
    return DisplayRequests::zoomScales();
}

bool Tray::mirrorMode() const
{
    return m_settings.choices().displayMirrorMode;
}

QString Tray::appName() const
{
    return QCoreApplication::applicationName();
}

bool Tray::rememberIconPos() const
{
    return m_settings.choices().iconRememberPos;
}

// Asks the system on each call and does not trust the stored choice, since the item can be changed
// outside the tray. An item still waiting for approval counts as on.
bool Tray::launchAtLogin() const
{
    if (pretends())
        return m_previewLaunchAtLogin;
    const qint32 status = loginItemStatus();
    return status == LoginItemEnabled || status == LoginItemRequiresApproval;
}

// In a setup preview or a staged run the login switch works on m_previewLaunchAtLogin alone, so
// trying it out leaves the real login item as it was.
bool Tray::pretends() const
{
    return m_setup.preview() || m_environment.staged;
}

bool Tray::launchAtLoginNeedsApproval() const
{
    return loginItemStatus() == LoginItemRequiresApproval;
}

void Tray::initIcon()
{
    NativeHelper::createIcon(this);
    chooseIcon();
}

// A running setup suspends the icon; otherwise it is shown first and then given its state.
// Whatever changes the server state, the setup phase or the deferral has to end up here, or the
// icon goes stale.
void Tray::chooseIcon()
{
    if (m_setup.active()) {
        NativeHelper::suspendIcon();
        return;
    }
    NativeHelper::showIcon();
    NativeHelper::setIconState(m_state, m_setup.deferred());
}

// Switches the login item on for a finished setup whose user has not chosen yet; a choice already
// made, on or off, is left alone.
void Tray::maybeDefaultLoginItem()
{
    if (pretends())
        return;
    const TrayChoices& c = m_settings.choices();
    // The login item is always supported on this platform.
    if (c.setupComplete && !c.launchAtLoginChosen)
        setLaunchAtLogin(true);
}

void Tray::setSetupPreview(bool preview)
{
    m_setup.setPreview(preview);
}

void Tray::setSetupRequirements(int bits)
{
    m_setup.setRequirements(bits);
}

void Tray::setSetupPhase(int phase)
{
    m_setup.setPhase(phase);
}

void Tray::onSetupPhaseChanged()
{
    // The facts are filled before the signal, so a page that reads the port conflict on hearing of
    // its phase finds the ones that belong to it.
    chooseIcon();
    if (m_setup.preview())
        fillPreviewFacts();
    emit setupPhaseChanged();
}

void Tray::fillPreviewFacts()
{
    const int phase = m_setup.phase();
    // The busy port page gives true and true, the other two port pages true and false, and a page
    // that is not about the port false and false.
    m_conflict.showPreviewFacts(phase == PhasePort || phase == PhasePortBusy
                                    || phase == PhasePortDone,
                                phase == PhasePortBusy);
}

void Tray::setSetupAutoAdvance(bool autoAdvance)
{
    m_setup.setAutoAdvance(autoAdvance);
}

void Tray::setDeferredSetup(bool deferred, int phase, bool autoAdvance)
{
    m_setup.setDeferred(deferred, phase, autoAdvance);
}

// Needed before the Advanced window is first shown: without an engine buildAdvancedWindow()
// returns with nothing built.
void Tray::setEngine(QQmlApplicationEngine* engine)
{
    m_engine = engine;
}

void Tray::setUsbState(int stage, int fault, bool remediable, const QString& message)
{
    // A report in good health settles an install even when it repeats the last one: the device
    // may have reported before the installer's exit was seen.
    if (fault == 0)
        m_drivers.settleUsbInstall();
    m_usb.setState(stage, fault, remediable, message);
}

void Tray::presentPortConflict(bool hold)
{
    m_conflict.present(hold);
}

void Tray::showUsbNotice(bool failed, const QString& command)
{
    m_usb.showNotice(failed, command);
}

void Tray::stageUsbNotice(bool failed)
{
    m_usb.stageNotice(failed);
}

QString Tray::usbDriverInstallCommand() const
{
    return m_drivers.usbDriverInstallCommand();
}

// An active setup is part of the arguments, so the setup's phase has to be set before a server is
// started for it.
QStringList Tray::serverArguments(const QString& ipcName) const
{
    return m_choices.arguments(ipcName, m_setup.active());
}

void Tray::noteUserInteraction()
{
    if (m_launchOptions != nullptr)
        m_launchOptions->userInteracted = true;
    if (!m_setup.deferred())
        return;
    logOutput("[tray] user opened the menu, running the setup we deferred");
    // Ending the deferral first makes a second call stop at the test above. The setup is started
    // before the restart is asked for, so that serverArguments() already finds it active.
    m_setup.endDeferral();
    setRememberIconPos(false);
    m_setup.startDeferred();
    emit reqRestart();
}

void Tray::noteMenuVisible(bool v)
{
    setMenuShow(v);
}

void Tray::setState(ServerState state)
{
    // Stored ahead of everything below: the icon reads it, and so does the function by which
    // m_display asks whether the server runs.
    m_state = state;
    chooseIcon();
    emit stateChanged();
    // Every new server process starts here and knows nothing of what the last one was asked.
    if (state == Starting)
        m_display.forgetSent();
    if (state == Running)
        m_display.request("engine-start");
}

void Tray::setPortConflict(int port)
{
    m_conflict.inspect(port);
}

void Tray::stagePortConflict(QString processName, QString user, bool isVonari, bool sameUser,
                             bool killFailed, int port, bool killSuccess)
{
    m_conflict.stage(processName, user, isVonari, sameUser, killFailed, port, killSuccess);
}

void Tray::setRealIP(QString ip, int port)
{
    m_realIP = ip;
    m_realPort = port;
    emit realIPChanged();
}

void Tray::setBeaconInfo(QString hostname, QString kind, bool supported)
{
    m_beaconHostname = hostname;
    m_beaconKind = kind;
    m_beaconSupported = supported;
    emit beaconChanged();
}

void Tray::setClients(int count)
{
    const int old = m_clients;
    m_clients = count;
    logOutput("[Tray] setClients: %d -> %d", old, count);
    emit clientsChanged();
    // Only the steps between none and some count. From 0 to 2 takes the hold and tells the
    // display, 2 to 1 does neither, and 1 to 0 undoes it. The count is already stored, because
    // m_display asks for it through its own function.
    if (old == 0 && count > 0) {
        NativeHelper::holdAwake();
        m_display.noteClientsArrived();
    } else if (old > 0 && count == 0) {
        NativeHelper::releaseAwake();
        m_display.noteClientsGone();
    }
}

void Tray::showToast(QString tx, int ms)
{
    // The qualified name reaches the free function; without it the method would call itself
    // without end.
    Vonari::showToast(tx, ms);
}

void Tray::setMenuShow(bool v)
{
    // closeMenu() and openMenu() set the flag before they touch the window, so a later
    // noteMenuVisible() with the same value ends here and neither probes the driver nor signals
    // twice.
    if (v == m_menuShow)
        return;
    m_menuShow = v;
    TrayLog::info("tray") << "menu " << (v ? "up" : "down");
    // Every way the menu opens comes here: it shows what the driver offers now, which may have
    // changed outside the tray since start-up.
    if (v)
        m_drivers.probeDisplayDriver();
    // Listeners hear of the menu before the port conflict does, as the conflict may answer by
    // wanting the menu closed again.
    emit menuShowChanged();
    if (v)
        m_conflict.noteMenuShown();
}

void Tray::setAdvShow(bool v)
{
    m_advShow = v;
    if (v) {
        // Built before the signal, so whoever reacts to it finds the window there. A window that
        // already exists is kept.
        buildAdvancedWindow();
        NativeHelper::activateApp();
        emit advShowChanged();
        return;
    }
    emit advShowChanged();
    // Later: the window's own QML may be what set the flag.
    if (m_advancedWindow != nullptr)
        std::exchange(m_advancedWindow, nullptr)->deleteLater();
    // Both pointers are emptied at once though the objects live on until the event loop deletes
    // them, so a show in the meantime builds a new pair and does not pick up a dying window.
    if (m_advancedComponent != nullptr)
        std::exchange(m_advancedComponent, nullptr)->deleteLater();
}

void Tray::setDebugShow(bool v)
{
    if (v == m_debugShow)
        return;
    m_debugShow = v;
    if (v)
        NativeHelper::activateApp();
    emit debugShowChanged();
}

void Tray::setResEnable(bool v)
{
    m_display.setResEnable(v);
}

void Tray::setPreset(int v)
{
    m_display.setPreset(v);
}

void Tray::setHasAmbrel(bool v)
{
    m_panel.setHasAmbrel(v);
}

void Tray::setHasWarmth(bool v)
{
    m_panel.setHasWarmth(v);
}

void Tray::setPortrait(bool v)
{
    m_display.setPortrait(v);
}

void Tray::applyDisplayState(bool enabled, int w, int h, bool hidpi, bool mirror, int support,
                             int scale, bool standin, bool mirrorHeld, qulonglong requestID,
                             bool settled)
{
    // The report is split: the driver offers take the support value, and the display requests take
    // the rest.
    m_drivers.noteReportedSupport(support);
    m_display.applyState(enabled, w, h, hidpi, mirror, scale, standin, mirrorHeld, requestID,
                         settled);
}

void Tray::saveClientDebug(QString content)
{
    // The stamp has a fixed width and runs from year to second, so the names sort by time, and
    // saves in different seconds do not propose the same one.
    const QString name = QString::fromLatin1(kClientDebugName)
                             .arg(QDateTime::currentDateTime().toString(
                                 QString::fromLatin1(kClientDebugStamp)));
    saveTextFile(content, name, QString::fromLatin1(kClientDebugTitle));
}

void Tray::setBacklight(int v)
{
    m_panel.setBacklight(v);
}

void Tray::setWarmth(int v)
{
    m_panel.setWarmth(v);
}

void Tray::sendBacklight(int v)
{
    m_panel.sendBacklight(v);
}

void Tray::sendWarmth(int v)
{
    m_panel.sendWarmth(v);
}

void Tray::startServer()
{
    emit reqStart();
}

void Tray::stopServer()
{
    emit reqStop();
}

void Tray::restartServer()
{
    emit reqRestart();
}

void Tray::quit()
{
    emit reqQuit();
}

void Tray::applySettings(int port, bool trellJPG, bool videoCodec, bool forceRichCursor,
                         bool crosshair, bool compatibilityMode, bool serverSideCursor,
                         bool grayscale, bool grayscaleRed, bool swapModifiers, bool clipboard,
                         bool stickyKeys, bool fineScrolling, bool scrollInvertY,
                         bool scrollInvertX, bool altBigText, bool appleScale)
{
    // Sixteen bools follow the port, so the compiler cannot notice two that are swapped; a new
    // setting must take the same place here, in the declaration and in the QML call. A restart, if
    // one is wanted, comes back through restartWanted.
    m_choices.apply(port, trellJPG, videoCodec, forceRichCursor, crosshair, compatibilityMode,
                    serverSideCursor, grayscale, grayscaleRed, swapModifiers, clipboard,
                    stickyKeys, fineScrolling, scrollInvertY, scrollInvertX, altBigText,
                    appleScale);
}

void Tray::dismissPortConflict()
{
    m_conflict.dismiss();
}

void Tray::styleMenu(QObject* window)
{
    // QML hands its windows over as plain objects. The cast gives null for one that is not a
    // window, and the helper is then called with that null.
    NativeHelper::styleMenu(qobject_cast<QWindow*>(window));
}

void Tray::styleAdv(QObject* window)
{
    NativeHelper::styleDialog(qobject_cast<QWindow*>(window));
}

void Tray::dragWindow(QObject* window)
{
    NativeHelper::dragWindow(window);
}

void Tray::sizeMenu(int w, int h)
{
    NativeHelper::sizeMenu(w, h);
}

void Tray::focusAdv()
{
    // The menu is closed only when the Advanced window was already flagged as shown. The signal
    // below goes out in either case, so listeners also run for a window that is open and is to
    // come forward again.
    if (m_advShow)
        NativeHelper::closeMenu();
    m_advShow = true;
    buildAdvancedWindow();
    NativeHelper::activateApp();
    emit advShowChanged();
}

void Tray::showMenu(QObject* window)
{
    NativeHelper::showMenu(qobject_cast<QWindow*>(window));
}

void Tray::hideMenu()
{
    NativeHelper::closeMenu();
}

void Tray::showAdv(QObject* window)
{
    NativeHelper::showWindow(qobject_cast<QWindow*>(window));
}

void Tray::centerAdv(QObject* window)
{
    NativeHelper::centerWindow(qobject_cast<QWindow*>(window));
}

void Tray::hideAdv(QObject* window)
{
    NativeHelper::hideWindow(qobject_cast<QWindow*>(window));
}

QRect Tray::roomFor(QObject* window, int edge) const
{
    return roomForWindow(qobject_cast<QWindow*>(window), edge);
}

void Tray::placeWindow(QObject* window, int x, int y, int w, int h)
{
    placeWindowAtMostTwice(qobject_cast<QWindow*>(window), QRect(x, y, w, h));
}

void Tray::styleDebug(QObject* window)
{
    NativeHelper::placeTopLeft(qobject_cast<QWindow*>(window));
}
void Tray::setDebugClickableRects(QVariantList) {}

void Tray::userSetMirrorMode(bool v)
{
    m_display.setMirrorMode(v);
}

void Tray::styleSetup(QObject* window)
{
    NativeHelper::styleSetup(qobject_cast<QWindow*>(window));
}
void Tray::setSetupClickableRects(QVariantList) {}

void Tray::setupAction()
{
    m_setup.action();
}

void Tray::setupRetry()
{
    m_setup.retry();
}

void Tray::completeSetup()
{
    if (m_setup.preview()) {
        // A preview goes back to the first page and stores nothing; changePhase() is used because
        // setPhase() could start a page's action.
        m_setup.changePhase(PhaseConnecting);
        return;
    }
    // Ending the flow signals a phase change, which brings the icon back through
    // onSetupPhaseChanged(). It also stores the setup as done, which maybeDefaultLoginItem() looks
    // for when the delay is over.
    m_setup.complete();
    m_conflict.stopLoading();
    QTimer::singleShot(m_environment.loginItemDelay, this, &Tray::maybeDefaultLoginItem);
}

void Tray::killConflictingProcess()
{
    m_conflict.killOwner(pretends());
}

void Tray::clearPortConflict()
{
    m_conflict.clear();
}

void Tray::retryFromPortConflict()
{
    if (m_setup.preview()) {
        // A preview only turns the page; returning here keeps the request from reaching a real
        // server.
        m_setup.changePhase(PhasePortBusy);
        return;
    }
    // Reset before the retry is asked for, so that a conflict the retry finds is not wiped out
    // afterwards.
    m_conflict.reset(true);
    m_setup.changePhase(PhasePortBusy);
    emit reqRetryAfterPortConflict();
}

void Tray::confirmKillSuccess()
{
    if (m_setup.preview()) {
        m_setup.changePhase(PhasePortDone);
        return;
    }
    // Outside a preview the phase is left as it is, unlike in retryFromPortConflict(), which moves
    // to the busy page.
    m_conflict.reset(true);
    emit reqRetryAfterPortConflict();
}

void Tray::styleGuide(QObject* window)
{
    NativeHelper::coverWorkArea(qobject_cast<QWindow*>(window));
}

int Tray::getIconX()
{
    return NativeHelper::iconX();
}

bool Tray::isIconSuspect()
{
    return NativeHelper::iconSuspect();
}

void Tray::fixIconPosition() {}
void Tray::showIconHiddenAlert() {}
void Tray::hideGuide()
{
    // Hiding a guide that is not shown must not signal or make the helper forget anything.
    if (!m_guideShow)
        return;
    m_guideShow = false;
    emit guideShowChanged();
    NativeHelper::forgetGuide();
}

void Tray::setRememberIconPos(bool v)
{
    if (v == m_settings.choices().iconRememberPos)
        return;
    // Written first, so that both the icon and whoever hears the signal read the new setting.
    m_settings.writeFlag("icon/rememberPos", &TrayChoices::iconRememberPos, v);
    chooseIcon();
    emit rememberIconPosChanged();
}

void Tray::setLaunchAtLogin(bool v)
{
    if (pretends()) {
        m_previewLaunchAtLogin = v;
        emit launchAtLoginChanged();
        return;
    }
    if (!chooseLoginItem(v, m_settings))
        logError("[tray] the system refused to change the login item");
    // Signalled after a refusal too: the switch then reads launchAtLogin() again and falls back to
    // what the system really holds.
    emit launchAtLoginChanged();
}

void Tray::refreshLaunchAtLogin()
{
    // Nothing is cached, so the signal alone is enough to make a binding ask the system again.
    emit launchAtLoginChanged();
}

void Tray::openLoginItemSettings()
{
    openStartupAppsSettings();
}

void Tray::openDisplaySettings()
{
    // The control panel's applet is only the second way, taken when the settings address could not
    // be opened.
    if (m_environment.openUrl(QUrl(QString::fromLatin1(kDisplaySettingsUrl))))
        return;
    m_environment.startDetached(QString::fromLatin1(kControlPanel),
                                {QString::fromLatin1(kDisplayApplet)});
}

void Tray::repairDisplayDriver()
{
    m_drivers.repairDisplayDriver();
}

void Tray::installDisplayDriver()
{
    m_drivers.installDisplayDriver();
}

void Tray::installUsbDriver()
{
    m_drivers.installUsbDriver();
}

void Tray::dismissUsbNotice()
{
    m_usb.dismissNotice();
}

void Tray::previewStep(int delta)
{
    m_setup.previewStep(delta);
}

void Tray::previewVariant()
{
    if (!m_setup.preview())
        return;
    // The facts are filled again because the phase has not changed, so onSetupPhaseChanged() will
    // not do it for the new owner.
    m_conflict.nextPreviewOwner();
    fillPreviewFacts();
}

void Tray::closeMenu()
{
    setMenuShow(false);
    NativeHelper::closeMenu();
}

void Tray::closeShownMenu()
{
    if (m_menuShow)
        closeMenu();
}

void Tray::openMenu()
{
    // Unlike showMenu(), which leaves the flag to noteMenuVisible(), this raises it first, so the
    // driver has been probed and listeners have run before the menu appears.
    setMenuShow(true);
    NativeHelper::showMenu(NativeHelper::menuWindow());
}

// Builds the window on first need; it then stays until setAdvShow(false) lets it go.
void Tray::buildAdvancedWindow()
{
    if (m_advancedWindow != nullptr || m_engine == nullptr)
        return;
    m_advancedComponent =
        new QQmlComponent(m_engine, QUrl(QString::fromLatin1(kAdvancedWindowUrl)), this);
    // The page comes from the program's resources and loads at once, so there is no loading state
    // to wait for. A page that fails to load and one that fails to create both reach the null test
    // below.
    if (m_advancedComponent->isReady())
        m_advancedWindow = m_advancedComponent->create(m_engine->rootContext());
    if (m_advancedWindow == nullptr) {
        TrayLog::error("tray") << "could not build the Advanced window: "
                               << m_advancedComponent->errorString();
        // Dropped so that the next attempt starts with a fresh component; a failed one kept here
        // would be overwritten and linger as a child of the tray.
        std::exchange(m_advancedComponent, nullptr)->deleteLater();
        return;
    }
    // A root object that is not a window is kept and deleted like one, but has nothing to name or
    // watch.
    if (!m_advancedWindow->isWindowType())
        return;
    m_advancedWindow->setObjectName(QString::fromLatin1(kAdvancedWindowName));
    watchWindow(m_advancedWindow, QString::fromLatin1(kAdvancedWindowName));
}

} // namespace Vonari
