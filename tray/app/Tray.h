/*
 * Gives QML a single object to bind to. Its getters read through to a group object or a plain
 * field, and a change reaches QML by a notify signal without arguments, on which the bindings call
 * the getter again. Reports come in through the slots, while the user's wishes go out as the req
 * signals; a display request and the state reported back for it are matched by a request number.
 * Settings and environment are fixed at construction, whereas the engine, the launch options and
 * the setup state arrive later through setters.
 */
#pragma once

#include "app/DisplayRequests.h"
#include "app/DriverOffers.h"
#include "app/PortConflict.h"
#include "app/ServerChoices.h"
#include "app/SetupFlow.h"
#include "app/TabletPanel.h"
#include "app/TrayEnvironment.h"
#include "app/UsbAccessory.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Only pointers to these two are held here, so the names are enough; code that calls into them has
// to include the Qt headers itself.
class QQmlApplicationEngine;
class QQmlComponent;

namespace Vonari {

// Used here by reference and by pointer only, which lets both stay incomplete in this header.
class TraySettings;
struct LaunchOptions;

// The tray program's controller, published to QML as "backend": it mirrors the server's state,
// shows the settings as read-only properties and turns the user's actions into request signals,
// which the start-up wires to the server. It never talks to the server itself. Its groups of
// state (the server's settings, the display requests, the port conflict, the driver offers, the
// USB accessory, the setup flow, the tablet's panel) are classes of their own behind it, whose
// signals it passes on under its names. GUI thread only.
class Tray : public QObject
{
    Q_OBJECT

    Q_PROPERTY(int port READ port NOTIFY settingsChanged)
    Q_PROPERTY(int trellJPG READ trellJPG NOTIFY settingsChanged)
    Q_PROPERTY(bool videoCodec READ videoCodec NOTIFY settingsChanged)
    Q_PROPERTY(bool forceRichCursor READ forceRichCursor NOTIFY settingsChanged)
    Q_PROPERTY(bool compatibilityMode READ compatibilityMode NOTIFY settingsChanged)
    Q_PROPERTY(bool altBigText READ altBigText NOTIFY settingsChanged)
    Q_PROPERTY(bool serverSideCursor READ serverSideCursor NOTIFY settingsChanged)
    Q_PROPERTY(bool crosshair READ crosshair NOTIFY settingsChanged)
    Q_PROPERTY(bool appleScale READ appleScale NOTIFY settingsChanged)
    Q_PROPERTY(bool grayscale READ grayscale NOTIFY settingsChanged)
    Q_PROPERTY(bool grayscaleRed READ grayscaleRed NOTIFY settingsChanged)
    Q_PROPERTY(bool swapModifiers READ swapModifiers NOTIFY settingsChanged)
    Q_PROPERTY(bool clipboard READ clipboard NOTIFY settingsChanged)
    Q_PROPERTY(bool stickyKeys READ stickyKeys NOTIFY settingsChanged)
    Q_PROPERTY(bool fineScrolling READ fineScrolling NOTIFY settingsChanged)
    Q_PROPERTY(bool scrollInvertY READ scrollInvertY NOTIFY settingsChanged)
    Q_PROPERTY(bool scrollInvertX READ scrollInvertX NOTIFY settingsChanged)
    // Ints that QML writes: the setters take whether the value is not 0.
    Q_PROPERTY(int menuShow READ menuShow WRITE setMenuShow NOTIFY menuShowChanged)
    Q_PROPERTY(int advShow READ advShow WRITE setAdvShow NOTIFY advShowChanged)
    Q_PROPERTY(bool debugShow READ debugShow WRITE setDebugShow NOTIFY debugShowChanged)
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(int clients READ clients NOTIFY clientsChanged)
    Q_PROPERTY(QString realIP READ realIP NOTIFY realIPChanged)
    Q_PROPERTY(int realPort READ realPort NOTIFY realIPChanged)
    Q_PROPERTY(QString beaconHostname READ beaconHostname NOTIFY beaconChanged)
    Q_PROPERTY(QString beaconKind READ beaconKind NOTIFY beaconChanged)
    Q_PROPERTY(bool beaconSupported READ beaconSupported NOTIFY beaconChanged)
    Q_PROPERTY(int hasAmbrel READ hasAmbrel NOTIFY hasAmbrelChanged)
    Q_PROPERTY(int hasWarmth READ hasWarmth NOTIFY hasWarmthChanged)
    Q_PROPERTY(int backlight READ backlight WRITE setBacklight NOTIFY backlightChanged)
    Q_PROPERTY(int warmth READ warmth WRITE setWarmth NOTIFY warmthChanged)
    Q_PROPERTY(int portrait READ portrait NOTIFY portraitChanged)
    Q_PROPERTY(int resEnable READ resEnable WRITE setResEnable NOTIFY resEnableChanged)
    Q_PROPERTY(int preset READ preset WRITE setPreset NOTIFY presetChanged)
    Q_PROPERTY(QVariantList zoomScales READ zoomScales CONSTANT)
    Q_PROPERTY(bool mirrorMode READ mirrorMode NOTIFY mirrorModeChanged)
    Q_PROPERTY(int displaySupport READ displaySupport NOTIFY displaySupportChanged)
    Q_PROPERTY(bool displayRepairing READ displayRepairing NOTIFY displayRepairingChanged)
    Q_PROPERTY(bool displayStale READ displayStale NOTIFY displayStaleChanged)
    Q_PROPERTY(bool displayInstalling READ displayInstalling NOTIFY displayInstallingChanged)
    Q_PROPERTY(bool displayPackaged READ displayPackaged CONSTANT)
    Q_PROPERTY(bool displayBusy READ displayBusy NOTIFY displayBusyChanged)
    Q_PROPERTY(int usbStage READ usbStage NOTIFY usbStateChanged)
    Q_PROPERTY(int usbFault READ usbFault NOTIFY usbStateChanged)
    Q_PROPERTY(bool usbRemediable READ usbRemediable NOTIFY usbStateChanged)
    Q_PROPERTY(QString usbMessage READ usbMessage NOTIFY usbStateChanged)
    Q_PROPERTY(bool usbInstalling READ usbInstalling NOTIFY usbInstallingChanged)
    Q_PROPERTY(bool usbNoticeShow READ usbNoticeShow NOTIFY usbNoticeChanged)
    Q_PROPERTY(bool usbNoticeFailed READ usbNoticeFailed NOTIFY usbNoticeChanged)
    Q_PROPERTY(QString usbNoticeCommand READ usbNoticeCommand NOTIFY usbNoticeChanged)
    Q_PROPERTY(bool debugBypassClient READ debugBypassClient CONSTANT)
    Q_PROPERTY(bool debugGuideOnly READ debugGuideOnly CONSTANT)
    Q_PROPERTY(int setupPhase READ setupPhase NOTIFY setupPhaseChanged)
    Q_PROPERTY(bool setupActive READ setupActive NOTIFY setupPhaseChanged)
    Q_PROPERTY(bool setupPreview READ setupPreview CONSTANT)
    Q_PROPERTY(QString setupPhaseName READ setupPhaseName NOTIFY setupPhaseChanged)
    Q_PROPERTY(bool setupNeedsNetwork READ setupNeedsNetwork NOTIFY setupRequirementsChanged)
    Q_PROPERTY(bool setupNeedsDirect READ setupNeedsDirect NOTIFY setupRequirementsChanged)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(bool hasPortConflict READ hasPortConflict NOTIFY portConflictChanged)
    Q_PROPERTY(QString conflictProcessName READ conflictProcessName NOTIFY portConflictChanged)
    Q_PROPERTY(QString conflictProcessUser READ conflictProcessUser NOTIFY portConflictChanged)
    Q_PROPERTY(bool conflictIsSameUser READ conflictIsSameUser NOTIFY portConflictChanged)
    Q_PROPERTY(bool conflictIsVonari READ conflictIsVonari NOTIFY portConflictChanged)
    Q_PROPERTY(int conflictPort READ conflictPort NOTIFY portConflictChanged)
    Q_PROPERTY(int conflictPid READ conflictPid NOTIFY portConflictChanged)
    Q_PROPERTY(bool conflictKillFailed READ conflictKillFailed NOTIFY portConflictChanged)
    Q_PROPERTY(bool conflictKillSuccess READ conflictKillSuccess NOTIFY portConflictChanged)
    Q_PROPERTY(QString conflictKillCommand READ conflictKillCommand NOTIFY portConflictChanged)
    Q_PROPERTY(bool portConflictLoading READ portConflictLoading NOTIFY portConflictChanged)
    Q_PROPERTY(bool portConflictShow READ portConflictShow NOTIFY portConflictShowChanged)
    Q_PROPERTY(bool rememberIconPos READ rememberIconPos NOTIFY rememberIconPosChanged)
    Q_PROPERTY(bool launchAtLoginSupported READ launchAtLoginSupported CONSTANT)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool launchAtLoginNeedsApproval READ launchAtLoginNeedsApproval
                   NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool guideShow READ guideShow NOTIFY guideShowChanged)

public:
    // QML gets these as plain numbers, since the state property is an int: Running reads as 3. The
    // values are therefore part of the interface to QML, and renumbering them changes what a
    // comparison with a literal there means.
    enum ServerState { Stopped = 0, Starting = 1, WaitingPermission = 2, Running = 3 };
    // Registers the names with the meta-object, which also lets the type travel as a signal
    // argument. The macro has to follow the enum's declaration.
    Q_ENUM(ServerState)

    enum SetupPhase {
        // From 2 to 13 the values run in threes: a step, its Busy and its Done. PhaseDirectBusy is
        // 9, and 9 - 2 = 7 is two whole groups and a remainder of 1, so the third step, busy. A
        // phase inserted in the middle shifts the numbers after it, which also travel as plain
        // ints through setupPhase and setSetupPhase.
        PhaseNone = 0,
        PhaseConnecting = 1,
        PhaseCap = 2,
        PhaseCapBusy = 3,
        PhaseCapDone = 4,
        PhaseNetwork = 5,
        PhaseNetworkBusy = 6,
        PhaseNetworkDone = 7,
        PhaseDirect = 8,
        PhaseDirectBusy = 9,
        PhaseDirectDone = 10,
        PhasePort = 11,
        PhasePortBusy = 12,
        PhasePortDone = 13,
        PhaseComplete = 14,
    };
    Q_ENUM(SetupPhase)

    // Probes the virtual display's support and the display driver's package and age, once.
    explicit Tray(TraySettings& settings, TrayEnvironment environment = {},
                  QObject* parent = nullptr);
    // Ends the keep-awake and lid-close holds and removes the tray icon.
    ~Tray() override;
    // QObject forbids copying already, and the reference and const members rule out assignment.
    // Spelling it out makes the compiler name this class in the error.
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // The seventeen settings share the one signal settingsChanged, so changing a single one makes
    // QML read all the bound ones again. Nothing is cached here: the signal has to come after
    // m_choices holds the new value, or the bindings pick up the old one.
    int port() const { return m_choices.port(); }
    // An int on the way out but a bool on the way in: applySettings takes trellJPG as a bool, so 2
    // passed there arrives as true.
    int trellJPG() const { return m_choices.trellJPG(); }
    bool videoCodec() const { return m_choices.videoCodec(); }
    bool forceRichCursor() const { return m_choices.forceRichCursor(); }
    bool compatibilityMode() const { return m_choices.compatibilityMode(); }
    bool altBigText() const { return m_choices.altBigText(); }
    bool serverSideCursor() const { return m_choices.serverSideCursor(); }
    bool crosshair() const { return m_choices.crosshair(); }
    bool appleScale() const { return m_choices.appleScale(); }
    bool grayscale() const { return m_choices.grayscale(); }
    bool grayscaleRed() const { return m_choices.grayscaleRed(); }
    bool swapModifiers() const { return m_choices.swapModifiers(); }
    bool clipboard() const { return m_choices.clipboard(); }
    bool stickyKeys() const { return m_choices.stickyKeys(); }
    bool fineScrolling() const { return m_choices.fineScrolling(); }
    bool scrollInvertY() const { return m_choices.scrollInvertY(); }
    bool scrollInvertX() const { return m_choices.scrollInvertX(); }
    // Gives exactly 1 or 0 whatever number QML wrote. A 2 written to menuShow becomes true on its
    // way into setMenuShow(bool), and a stored true reads back as 1.
    int menuShow() const { return m_menuShow ? 1 : 0; }
    int advShow() const { return m_advShow ? 1 : 0; }
    bool debugShow() const { return m_debugShow; }
    // The unscoped enum converts to int by itself; the other direction needs a cast, as setState
    // takes a ServerState.
    int state() const { return m_state; }
    int clients() const { return m_clients; }
    // Address and port change under one signal, realIPChanged, and arrive together in setRealIP.
    // Both must be stored before it is emitted, or QML pairs a new address with an old port.
    QString realIP() const { return m_realIP; }
    int realPort() const { return m_realPort; }
    QString beaconHostname() const { return m_beaconHostname; }
    QString beaconKind() const { return m_beaconKind; }
    bool beaconSupported() const { return m_beaconSupported; }
    int hasAmbrel() const { return m_panel.hasAmbrel() ? 1 : 0; }
    int hasWarmth() const { return m_panel.hasWarmth() ? 1 : 0; }
    int backlight() const { return m_panel.backlight(); }
    int warmth() const { return m_panel.warmth(); }
    // Read from the display requests, not from the tablet's panel, although setPortrait stands
    // beside the panel's setters.
    int portrait() const { return m_display.portrait() ? 1 : 0; }
    int resEnable() const;
    int preset() const;
    // Declared CONSTANT, so there is no signal to refresh a binding: the list has to stay the same
    // for the controller's whole life.
    QVariantList zoomScales() const;
    bool mirrorMode() const;
    int displaySupport() const { return m_drivers.displaySupport(); }
    bool displayRepairing() const { return m_drivers.displayRepairing(); }
    bool displayStale() const { return m_drivers.displayStale(); }
    bool displayInstalling() const { return m_drivers.displayInstalling(); }
    bool displayPackaged() const { return m_drivers.displayPackaged(); }
    bool displayBusy() const { return m_display.busy(); }
    int usbStage() const { return m_usb.stage(); }
    int usbFault() const { return m_usb.fault(); }
    bool usbRemediable() const { return m_usb.remediable(); }
    QString usbMessage() const { return m_usb.message(); }
    bool usbInstalling() const { return m_drivers.usbInstalling(); }
    // Has no property and is neither a slot nor invokable, so it is for C++ callers; QML can't
    // read it.
    bool usbInstallSucceeded() const { return m_drivers.usbInstallSucceeded(); }
    bool usbNoticeShow() const { return m_usb.noticeShown(); }
    bool usbNoticeFailed() const { return m_usb.noticeFailed(); }
    QString usbNoticeCommand() const { return m_usb.noticeCommand(); }
    // Fixed, like debugGuideOnly below, which is why both properties can be CONSTANT.
    bool debugBypassClient() const { return false; }
    bool debugGuideOnly() const { return false; }
    int setupPhase() const { return m_setup.phase(); }
    bool setupActive() const { return m_setup.active(); }
    bool setupPreview() const { return m_setup.preview(); }
    QString setupPhaseName() const { return m_setup.phaseName(); }
    bool setupNeedsNetwork() const { return m_setup.needsNetwork(); }
    bool setupNeedsDirect() const { return m_setup.needsDirect(); }
    QString appName() const;
    // The eleven facts of the conflict share portConflictChanged, but whether the notice is
    // visible has a signal of its own, portConflictShowChanged. The two are separate because a
    // conflict can be known while its notice is still held back until the menu opens.
    bool hasPortConflict() const { return m_conflict.hasConflict(); }
    QString conflictProcessName() const { return m_conflict.processName(); }
    QString conflictProcessUser() const { return m_conflict.processUser(); }
    bool conflictIsSameUser() const { return m_conflict.isSameUser(); }
    bool conflictIsVonari() const { return m_conflict.isVonari(); }
    int conflictPort() const { return m_conflict.port(); }
    int conflictPid() const { return m_conflict.pid(); }
    bool conflictKillFailed() const { return m_conflict.killFailed(); }
    bool conflictKillSuccess() const { return m_conflict.killSuccess(); }
    QString conflictKillCommand() const { return m_conflict.killCommand(); }
    bool portConflictLoading() const { return m_conflict.loading(); }
    bool portConflictShow() const { return m_conflict.shown(); }
    bool rememberIconPos() const;
    bool launchAtLoginSupported() const { return true; }
    // Shares launchAtLoginChanged with the approval flag below, so one emission refreshes both and
    // QML doesn't show a switch that disagrees with its hint.
    bool launchAtLogin() const;
    bool launchAtLoginNeedsApproval() const;
    bool guideShow() const { return m_guideShow; }
    // For C++ callers, as is deferredSetup below: neither is exposed to QML.
    bool awaitingOrientation() const { return m_display.awaitingOrientation(); }
    bool deferredSetup() const { return m_setup.deferred(); }

    // What the start-up and its wiring call besides the slots.
    void setEngineExtras(const QStringList& extras) { m_choices.setEngineExtras(extras); }
    // The start-up's launch switches, where the user's first interaction is marked; not owned.
    void setLaunchOptions(LaunchOptions* options) { m_launchOptions = options; }
    void initIcon();
    void maybeDefaultLoginItem();
    // Belongs before the QML is loaded. The setupPreview property is CONSTANT, so a binding that
    // has already read it isn't told of a later change.
    void setSetupPreview(bool preview);
    void setSetupRequirements(int bits);
    // Takes a plain int, so the compiler accepts any number, but only 0 to 14 have a name in
    // SetupPhase.
    void setSetupPhase(int phase);
    void setSetupAutoAdvance(bool autoAdvance);
    // Takes along the phase and the auto-advance flag that the two setters above otherwise take
    // one at a time.
    void setDeferredSetup(bool deferred, int phase, bool autoAdvance);
    // The engine stays the caller's and must outlive its use here. A QQmlComponent needs an engine
    // to create anything, so this call comes before the advanced window can be built.
    void setEngine(QQmlApplicationEngine* engine);
    // The four facts come in one call because their properties share usbStateChanged; given one by
    // one, QML could see a new stage with an old message.
    void setUsbState(int stage, int fault, bool remediable, const QString& message);
    // Shows the port-conflict notice, or, held, keeps it until the menu is next opened.
    void presentPortConflict(bool hold);
    // Shows the USB-driver notice with the outcome of an installation, or updates it.
    void showUsbNotice(bool failed, const QString& command);
    // The notice with sample facts, for previews.
    void stageUsbNotice(bool failed);
    // What a user runs to install the USB accessory driver by hand.
    QString usbDriverInstallCommand() const;

    // The server's command line, built from the store, the setup phase and the arguments given
    // after "--engine", for a server that talks to the tray on the local socket `ipcName`.
    QStringList serverArguments(const QString& ipcName) const;

signals:
    // The notify signals carry no value. With a direct connection the bindings call the getter
    // during the emission itself, so the new value has to be in place before the emit.
    void stateChanged();
    void realIPChanged();
    void beaconChanged();
    void clientsChanged();
    void menuShowChanged();
    void advShowChanged();
    void debugShowChanged();
    void resEnableChanged();
    void presetChanged();
    void mirrorModeChanged();
    void displaySupportChanged();
    void displayRepairingChanged();
    void displayStaleChanged();
    void displayInstallingChanged();
    void displayBusyChanged();
    void usbStateChanged();
    void usbInstallingChanged();
    void usbNoticeChanged();
    void backlightChanged();
    void warmthChanged();
    void hasAmbrelChanged();
    void hasWarmthChanged();
    void portraitChanged();
    void settingsChanged();
    void reqRescale(int w, int h);
    // The requestID comes back as an argument of applyDisplayState, so that an answer can be told
    // from a report on an older request or on none at all.
    void reqDisplay(bool enabled, int w, int h, bool hidpi, bool mirror, int scale,
                    qulonglong requestID, QString origin);
    void displayTrace(QString line);
    void reqBacklight(int v);
    void reqWarmth(int v);
    void reqUsbQuery();
    void reqStart();
    void reqStop();
    void reqRestart();
    void reqQuit();
    void setupPhaseChanged();
    void setupRequirementsChanged();
    void reqSetupCap();
    void reqSetupRetryCap();
    void reqSetupNetwork();
    void reqSetupDirect();
    void portConflictChanged();
    void portConflictShowChanged();
    void reqRetryAfterPortConflict();
    void rememberIconPosChanged();
    void guideShowChanged();
    void launchAtLoginChanged();

public slots:
    // Public slots can be called from QML by name just like the Q_INVOKABLE methods further down,
    // so renaming one can break QML without a compile error. For this one, m_launchOptions is null
    // until setLaunchOptions has been called.
    void noteUserInteraction();
    void noteMenuVisible(bool v);
    void setState(ServerState state);
    void setPortConflict(int port);
    // The compiler won't notice two strings or two flags swapped, nor a bool given for the port,
    // which it turns into 0 or 1. Note that killSuccess comes after the port, apart from
    // killFailed.
    void stagePortConflict(QString processName, QString user, bool isVonari, bool sameUser,
                           bool killFailed, int port, bool killSuccess = false);
    void setRealIP(QString ip, int port);
    void setBeaconInfo(QString hostname, QString kind, bool supported);
    void setClients(int count);
    void showToast(QString tx, int ms);
    void setMenuShow(bool v);
    void setAdvShow(bool v);
    void setDebugShow(bool v);
    void setResEnable(bool v);
    void setPreset(int v);
    void setHasAmbrel(bool v);
    void setHasWarmth(bool v);
    void setPortrait(bool v);
    // With the first seven arguments alone, the call reports a settled state that belongs to no
    // request: requestID is 0 and settled is true. Connecting by member function pointer ignores
    // such defaults, so a signal with fewer than eleven arguments needs a lambda in between.
    void applyDisplayState(bool enabled, int w, int h, bool hidpi, bool mirror, int support,
                           int scale, bool standin = false, bool mirrorHeld = false,
                           qulonglong requestID = 0, bool settled = true);
    void saveClientDebug(QString content);
    // An assignment to the backlight property in QML and a direct call both end up here. The same
    // goes for setWarmth, whereas sendBacklight and sendWarmth are reached only by a call or a
    // connection.
    void setBacklight(int v);
    void setWarmth(int v);
    void sendBacklight(int v);
    void sendWarmth(int v);
    void startServer();
    void stopServer();
    void restartServer();
    void quit();
    // All arguments after the port are bools, so two in the wrong order still compile. The order
    // isn't that of the properties: crosshair is fifth here but eighth there.
    void applySettings(int port, bool trellJPG, bool videoCodec, bool forceRichCursor,
                       bool crosshair, bool compatibilityMode, bool serverSideCursor,
                       bool grayscale, bool grayscaleRed, bool swapModifiers, bool clipboard,
                       bool stickyKeys, bool fineScrolling, bool scrollInvertY,
                       bool scrollInvertX, bool altBigText, bool appleScale);

public:
    Q_INVOKABLE void dismissPortConflict();
    // QML passes its windows as plain QObject pointers, here and in the methods below. A null in
    // QML arrives as a null pointer, and the call doesn't take over ownership.
    Q_INVOKABLE void styleMenu(QObject* window);
    Q_INVOKABLE void styleAdv(QObject* window);
    Q_INVOKABLE void dragWindow(QObject* window);
    Q_INVOKABLE void sizeMenu(int w, int h);
    Q_INVOKABLE void focusAdv();
    Q_INVOKABLE void showMenu(QObject* window);
    Q_INVOKABLE void hideMenu();
    Q_INVOKABLE void showAdv(QObject* window);
    Q_INVOKABLE void centerAdv(QObject* window);
    Q_INVOKABLE void hideAdv(QObject* window);
    // QML can read x, y, width and height from the result and hand them on to placeWindow. In C++,
    // QRect's right() is x + width - 1, so x 10 and width 100 give 109; compute sizes from
    // width(), not from the edges.
    Q_INVOKABLE QRect roomFor(QObject* window, int edge) const;
    Q_INVOKABLE void placeWindow(QObject* window, int x, int y, int w, int h);
    Q_INVOKABLE void styleDebug(QObject* window);
    // A QML array arrives as one QVariant per element, so the element types are known only at run
    // time.
    Q_INVOKABLE void setDebugClickableRects(QVariantList rects);
    // The mirrorMode property has no WRITE, so QML can't assign to it; the user's choice has to
    // come through this call.
    Q_INVOKABLE void userSetMirrorMode(bool v);
    Q_INVOKABLE void styleSetup(QObject* window);
    Q_INVOKABLE void setSetupClickableRects(QVariantList rects);
    // Phases that run by themselves take their action from the event loop after the environment's
    // setupStepDelay. Even at 0 ms that is after the current handler has returned, not inside it.
    Q_INVOKABLE void setupAction();
    Q_INVOKABLE void setupRetry();
    Q_INVOKABLE void completeSetup();
    // Returns nothing: QML learns the outcome from conflictKillSuccess and conflictKillFailed
    // under portConflictChanged. A staged controller ends no process.
    Q_INVOKABLE void killConflictingProcess();
    Q_INVOKABLE void clearPortConflict();
    Q_INVOKABLE void retryFromPortConflict();
    Q_INVOKABLE void confirmKillSuccess();
    Q_INVOKABLE void styleGuide(QObject* window);
    // A method without a notify signal, so a binding isn't refreshed when the icon moves; QML has
    // to ask again.
    Q_INVOKABLE int getIconX();
    Q_INVOKABLE bool isIconSuspect();
    Q_INVOKABLE void fixIconPosition();
    Q_INVOKABLE void showIconHiddenAlert();
    Q_INVOKABLE void hideGuide();
    // Like setLaunchAtLogin below, stands in for a WRITE its property doesn't have.
    Q_INVOKABLE void setRememberIconPos(bool v);
    Q_INVOKABLE void setLaunchAtLogin(bool v);
    Q_INVOKABLE void refreshLaunchAtLogin();
    Q_INVOKABLE void openLoginItemSettings();
    Q_INVOKABLE void openDisplaySettings();
    Q_INVOKABLE void repairDisplayDriver();
    Q_INVOKABLE void installDisplayDriver();
    Q_INVOKABLE void installUsbDriver();
    Q_INVOKABLE void dismissUsbNotice();
    Q_INVOKABLE void previewStep(int delta);
    Q_INVOKABLE void previewVariant();

private:
    // A setup preview or a staged controller: acts on the machine are only claimed.
    bool pretends() const;
    // Live and drawn for the state outside a setup phase, inert inside one.
    void chooseIcon();
    // The menu's visibility together with the popup's.
    void closeMenu();
    void openMenu();
    // Makes way for a notice.
    void closeShownMenu();
    // Shows a new setup phase.
    void onSetupPhaseChanged();
    // The port-conflict facts a preview shows for its phase and variant.
    void fillPreviewFacts();
    void buildAdvancedWindow();

    // Held by reference, so the settings must outlive the controller. Members are initialized in
    // the order of their declaration: keeping this and the environment first means that the groups
    // below can be given either one while they are constructed.
    TraySettings& m_settings;
    // A copy of its own, const from construction on: changing the struct that was handed in has no
    // effect afterwards.
    const TrayEnvironment m_environment;

    // Until the first setState, QML reads 2 here, neither Stopped nor Running.
    ServerState m_state = WaitingPermission;
    QString m_realIP;
    int m_realPort = 0;
    QString m_beaconHostname;
    QString m_beaconKind;
    // Starts as true, so before the first setBeaconInfo the beacon counts as supported although
    // its name is still empty.
    bool m_beaconSupported = true;
    int m_clients = 0;

    bool m_menuShow = false;
    bool m_advShow = false;
    bool m_debugShow = false;
    bool m_guideShow = false;

    // The groups of the controller's state, each with its own handlers.
    ServerChoices m_choices;
    // The groups are held by value and go in reverse order, m_panel first and m_choices last,
    // after the body of ~Tray has run; that body can still use them all.
    DisplayRequests m_display;
    PortConflict m_conflict;
    DriverOffers m_drivers;
    UsbAccessory m_usb;
    SetupFlow m_setup;
    TabletPanel m_panel;

    // A stand-alone value that starts as on; a staged controller leaves the real login item alone.
    bool m_previewLaunchAtLogin = true;
    LaunchOptions* m_launchOptions = nullptr; // the start-up's, not owned

    QQmlApplicationEngine* m_engine = nullptr; // not owned
    // QObject deletes its children, so an explicit delete in the destructor isn't needed.
    QQmlComponent* m_advancedComponent = nullptr; // a child
    // Deleting later leaves the window alive until control is back in the event loop, so a handler
    // of its own that asked for the closing can still finish. The pointer has to be cleared at
    // that time, or it dangles.
    QObject* m_advancedWindow = nullptr; // owned, deleted later
};

} // namespace Vonari
