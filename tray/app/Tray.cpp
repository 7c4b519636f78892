#include "app/Tray.h"

#include "app/DriverProbes.h"
#include "app/NativeHelper.h"
#include "app/TrayLog.h"
#include "app/TraySettings.h"
#include "base/OptionNames.h"
#include "windows/VirtualDisplaySupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace Vonari {

namespace {

constexpr int kLowestLevel = 0;
constexpr int kHighestLevel = 100;
constexpr int kLowestPreset = 0;
constexpr int kHighestPreset = 4;
constexpr int kZoomScales[] = {100, 125, 150, 175, 200};
constexpr int kNeedsNetwork = 2;
constexpr int kNeedsDirect = 4;

// The capture size of the tablet's panel held in landscape, resized with the "!" variant.
constexpr int kCaptureWidth = 1584;
constexpr int kCaptureHeight = 1184;
constexpr char kResizeExactly[] = "!";
// The virtual cursor's box and border.
constexpr char kCursorBox[] = "25";
constexpr char kCursorBorder[] = "1";
constexpr char kForced[] = "!";
constexpr char kRedChannel[] = "r";
constexpr char kBothDirections[] = "vh";
constexpr char kHorizontalOnly[] = "h";

// An option as the server's table registers it: its one-letter form when it has one.
QString flag(const OptionName& option)
{
    const bool letter = !option.shortName.empty();
    const std::string_view name = letter ? option.shortName : option.longName;
    return QString::fromLatin1(letter ? "-" : "--")
         + QString::fromLatin1(name.data(), qsizetype(name.size()));
}

} // namespace

Tray::Tray(TraySettings& settings, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_displaySupport(virtualDisplaySupport()),
      m_displayStale(displayDriverIsStale()),
      m_displayPackaged(displayDriverIsPackaged())
{
}

Tray::~Tray()
{
    NativeHelper::releaseAwake();
    NativeHelper::removeIcon();
    delete m_advancedWindow;
}

int Tray::port() const
{
    return m_settings.choices().serverPort;
}

int Tray::trellJPG() const
{
    return m_settings.choices().serverTrellJpg ? 1 : 0;
}

bool Tray::videoCodec() const
{
    return m_settings.choices().serverVideoCodec;
}

bool Tray::forceRichCursor() const
{
    return m_settings.choices().cursorForceRich;
}

bool Tray::compatibilityMode() const
{
    return m_settings.choices().serverCompatibilityMode;
}

bool Tray::altBigText() const
{
    return m_settings.choices().serverAltBigText;
}

bool Tray::serverSideCursor() const
{
    return m_settings.choices().cursorServerSide;
}

bool Tray::crosshair() const
{
    return m_settings.choices().cursorCrosshair;
}

bool Tray::appleScale() const
{
    return m_settings.choices().captureAppleScale;
}

bool Tray::grayscale() const
{
    return m_settings.choices().colorGrayscale;
}

bool Tray::grayscaleRed() const
{
    return m_settings.choices().colorGrayscaleRed;
}

bool Tray::swapModifiers() const
{
    return m_settings.choices().inputSwapModifiers;
}

bool Tray::clipboard() const
{
    return m_settings.choices().inputClipboard;
}

bool Tray::stickyKeys() const
{
    return m_settings.choices().inputStickyKeys;
}

bool Tray::fineScrolling() const
{
    return m_settings.choices().inputFineScrolling;
}

bool Tray::scrollInvertY() const
{
    return m_settings.choices().inputScrollInvertY;
}

bool Tray::scrollInvertX() const
{
    return m_settings.choices().inputScrollInvertX;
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
    QVariantList scales;
    for (const int scale : kZoomScales)
        scales.append(scale);
    return scales;
}

bool Tray::mirrorMode() const
{
    return m_settings.choices().displayMirrorMode;
}

QString Tray::setupPhaseName() const
{
    return QString();
}

bool Tray::setupNeedsNetwork() const
{
    return (m_setupRequirements & kNeedsNetwork) != 0;
}

bool Tray::setupNeedsDirect() const
{
    return (m_setupRequirements & kNeedsDirect) != 0;
}

QString Tray::appName() const
{
    return QCoreApplication::applicationName();
}

bool Tray::rememberIconPos() const
{
    return m_settings.choices().iconRememberPos;
}

bool Tray::launchAtLogin() const
{
    return false;
}

bool Tray::launchAtLoginNeedsApproval() const
{
    return false;
}

void Tray::initIcon()
{
    NativeHelper::createIcon(this);
    chooseIcon();
}

void Tray::chooseIcon()
{
    if (m_setupPhase != PhaseNone) {
        NativeHelper::suspendIcon();
        return;
    }
    NativeHelper::showIcon();
    NativeHelper::setIconState(m_state, m_deferredSetup);
}

void Tray::maybeDefaultLoginItem() {}

void Tray::setSetupPreview(bool preview)
{
    m_setupPreview = preview;
}

void Tray::setSetupRequirements(int bits)
{
    if (bits == m_setupRequirements)
        return;
    m_setupRequirements = bits;
    emit setupRequirementsChanged();
}

void Tray::setSetupPhase(int phase)
{
    if (phase == m_setupPhase)
        return;
    m_setupPhase = phase;
    chooseIcon();
    emit setupPhaseChanged();
}

void Tray::setSetupAutoAdvance(bool autoAdvance)
{
    m_setupAutoAdvance = autoAdvance;
}

void Tray::setDeferredSetup(bool deferred, int phase, bool autoAdvance)
{
    if (deferred) {
        m_pendingSetupPhase = phase;
        m_pendingSetupAutoAdvance = autoAdvance;
    }
    if (deferred == m_deferredSetup)
        return;
    m_deferredSetup = deferred;
    chooseIcon();
}

void Tray::setEngine(QQmlApplicationEngine* engine)
{
    m_engine = engine;
}

void Tray::setUsbState(int stage, int fault, bool remediable, const QString& message)
{
    if (stage == m_usbStage && fault == m_usbFault && remediable == m_usbRemediable
        && message == m_usbMessage)
        return;
    m_usbStage = stage;
    m_usbFault = fault;
    m_usbRemediable = remediable;
    m_usbMessage = message;
    if (fault == 0) {
        if (m_usbInstalling) {
            m_usbInstalling = false;
            emit usbInstallingChanged();
        }
        m_usbInstallSucceeded = false;
    }
    emit usbStateChanged();
}

void Tray::presentPortConflict(bool) {}

QStringList Tray::serverArguments(const QString& ipcName) const
{
    const TrayChoices& c = m_settings.choices();
    QStringList arguments;
    if (!c.serverCompatibilityMode) {
        arguments << flag(kVoOption) << flag(kResizeOption) << QString::number(kCaptureWidth)
                  << QString::number(kCaptureHeight) << kResizeExactly << flag(kUsbOption);
    }
    if (!c.serverTrellJpg)
        arguments << flag(kTrellJpgOption);
    if (c.serverVideoCodec)
        arguments << flag(kVideoCodecOption);
    if (c.cursorCrosshair)
        arguments << flag(kVirtualCursorOption) << kCursorBox << kCursorBorder;
    if (c.cursorForceRich)
        arguments << flag(kLocalCursorOption) << kForced;
    if (c.cursorServerSide)
        arguments << flag(kShowCursorOption);
    if (c.colorGrayscale || c.colorGrayscaleRed)
        arguments << flag(kGrayModeOption);
    if (c.colorGrayscaleRed)
        arguments << kRedChannel;
    if (!c.inputSwapModifiers)
        arguments << flag(kKeyMapOption);
    if (!c.inputClipboard)
        arguments << flag(kClipboardOption);
    if (c.inputStickyKeys)
        arguments << flag(kStickyKeysOption);
    if (c.inputFineScrolling)
        arguments << flag(kFineScrollingOption);
    // The server reads vertical reversal from "-r" with nothing after it.
    if (c.inputScrollInvertX || c.inputScrollInvertY)
        arguments << flag(kReverseScrollOption);
    if (c.inputScrollInvertX)
        arguments << (c.inputScrollInvertY ? kBothDirections : kHorizontalOnly);
    arguments << flag(kDisplayHelperOption) << flag(kPortOption) << QString::number(c.serverPort)
              << flag(kIpcOption) << ipcName;
    if (m_setupPhase != PhaseNone)
        arguments << flag(kSetupModeOption);
    arguments << m_engineExtras;
    return arguments;
}

void Tray::noteUserInteraction() {}

void Tray::noteMenuVisible(bool v)
{
    setMenuShow(v);
}

void Tray::setState(ServerState state)
{
    m_state = state;
    chooseIcon();
    emit stateChanged();
    if (state == Running)
        sendDesiredDisplay("engine-start");
}

void Tray::setPortConflict(int) {}

void Tray::stagePortConflict(QString, QString, bool, bool, bool, int, bool) {}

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
    std::printf("[Tray] setClients: %d -> %d\n", old, count);
    std::fflush(stdout);
    emit clientsChanged();
    if (old == 0 && count > 0) {
        NativeHelper::holdAwake();
        m_awaitingOrientation = true;
    } else if (old > 0 && count == 0) {
        NativeHelper::releaseAwake();
        m_awaitingOrientation = false;
        if (m_portrait) {
            m_portrait = false;
            emit portraitChanged();
            sendDesiredDisplay("disconnect-reset");
        }
    }
}

void Tray::showToast(QString, int) {}

void Tray::setMenuShow(bool v)
{
    if (v == m_menuShow)
        return;
    m_menuShow = v;
    TrayLog::info("tray") << "menu " << (v ? "up" : "down");
    emit menuShowChanged();
}

void Tray::setAdvShow(bool v)
{
    m_advShow = v;
    if (v)
        buildAdvancedWindow();
    emit advShowChanged();
}

void Tray::setDebugShow(bool v)
{
    if (v == m_debugShow)
        return;
    m_debugShow = v;
    emit debugShowChanged();
}

void Tray::setResEnable(bool v)
{
    if (v == m_settings.choices().displayResEnable)
        return;
    m_resEnableForcedByExtend = false;
    m_settings.setResEnable(v);
    emit resEnableChanged();
    sendDesiredDisplay("best-for-kv4");
}

void Tray::setPreset(int v)
{
    const int stored = m_settings.choices().displayPreset;
    if (v == stored)
        return;
    m_settings.write("display/preset", &TrayChoices::displayPreset,
                     std::clamp(v, kLowestPreset, kHighestPreset));
    emit presetChanged();
    sendDesiredDisplay("text-size");
}

void Tray::setHasAmbrel(bool v)
{
    if (v == m_hasAmbrel)
        return;
    m_hasAmbrel = v;
    emit hasAmbrelChanged();
}

void Tray::setHasWarmth(bool v)
{
    if (v == m_hasWarmth)
        return;
    m_hasWarmth = v;
    emit hasWarmthChanged();
}

void Tray::setPortrait(bool v)
{
    const bool first = m_awaitingOrientation;
    m_awaitingOrientation = false;
    const bool changed = v != m_portrait;
    m_portrait = v;
    if (changed)
        emit portraitChanged();
    else if (!first)
        return;
    sendDesiredDisplay("orientation", first);
    if (v)
        emit reqRescale(kCaptureHeight, kCaptureWidth);
    else
        emit reqRescale(kCaptureWidth, kCaptureHeight);
}

void Tray::applyDisplayState(bool, int, int, bool, bool, int, int, bool, bool, qulonglong, bool) {}

void Tray::saveClientDebug(QString) {}

void Tray::setBacklight(int v)
{
    const int level = std::clamp(v, kLowestLevel, kHighestLevel);
    if (level == m_backlight)
        return;
    m_backlight = level;
    emit backlightChanged();
}

void Tray::setWarmth(int v)
{
    const int level = std::clamp(v, kLowestLevel, kHighestLevel);
    if (level == m_warmth)
        return;
    m_warmth = level;
    emit warmthChanged();
}

void Tray::sendBacklight(int v)
{
    setBacklight(v);
    if (m_state == Running)
        emit reqBacklight(v);
}

void Tray::sendWarmth(int v)
{
    setWarmth(v);
    if (m_state == Running && m_hasWarmth)
        emit reqWarmth(v);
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
    struct Switch
    {
        const char* key;
        bool TrayChoices::*field;
        bool value;
    };
    // In the order they are stored; each one changes the server's run.
    const Switch switches[] = {
        {"server/trellJPG", &TrayChoices::serverTrellJpg, trellJPG},
        {"server/videoCodec", &TrayChoices::serverVideoCodec, videoCodec},
        {"cursor/forceRich", &TrayChoices::cursorForceRich, forceRichCursor},
        {"server/compatibilityMode", &TrayChoices::serverCompatibilityMode, compatibilityMode},
        {"cursor/serverSide", &TrayChoices::cursorServerSide, serverSideCursor},
        {"cursor/crosshair", &TrayChoices::cursorCrosshair, crosshair},
        {"color/grayscale", &TrayChoices::colorGrayscale, grayscale},
        {"color/grayscaleRed", &TrayChoices::colorGrayscaleRed, grayscaleRed},
        {"input/swapModifiers", &TrayChoices::inputSwapModifiers, swapModifiers},
        {"input/clipboard", &TrayChoices::inputClipboard, clipboard},
        {"input/stickyKeys", &TrayChoices::inputStickyKeys, stickyKeys},
        {"input/fineScrolling", &TrayChoices::inputFineScrolling, fineScrolling},
        {"input/scrollInvertY", &TrayChoices::inputScrollInvertY, scrollInvertY},
        {"input/scrollInvertX", &TrayChoices::inputScrollInvertX, scrollInvertX},
        {"capture/appleScale", &TrayChoices::captureAppleScale, appleScale},
    };

    const bool textSizeChanged = altBigText != m_settings.choices().serverAltBigText;
    m_settings.writeFlag("server/altBigText", &TrayChoices::serverAltBigText, altBigText);

    const TrayChoices& stored = m_settings.choices();
    const bool restart =
        port != stored.serverPort || std::any_of(std::begin(switches), std::end(switches),
                                                 [&stored](const Switch& s) {
                                                     return stored.*s.field != s.value;
                                                 });

    // Not mended here: a port out of range reaches this run's server, and the store mends it
    // when it next loads.
    m_settings.write("server/port", &TrayChoices::serverPort, port);
    for (const Switch& s : switches)
        m_settings.writeFlag(s.key, s.field, s.value);

    emit settingsChanged();
    if (textSizeChanged)
        sendDesiredDisplay("big-text-style");
    if (restart && m_state != Stopped)
        emit reqRestart();
}

void Tray::dismissPortConflict() {}
void Tray::styleMenu(QObject*) {}
void Tray::styleAdv(QObject*) {}
void Tray::dragWindow(QObject*) {}
void Tray::sizeMenu(int, int) {}
void Tray::focusAdv() {}
void Tray::showMenu(QObject*) {}
void Tray::hideMenu() {}
void Tray::showAdv(QObject*) {}
void Tray::centerAdv(QObject*) {}
void Tray::hideAdv(QObject*) {}

QRect Tray::roomFor(QObject*, int) const
{
    return QRect();
}

void Tray::placeWindow(QObject*, int, int, int, int) {}
void Tray::styleDebug(QObject*) {}
void Tray::setDebugClickableRects(QVariantList) {}
void Tray::userSetMirrorMode(bool) {}
void Tray::styleSetup(QObject*) {}
void Tray::setSetupClickableRects(QVariantList) {}
void Tray::setupAction() {}
void Tray::setupRetry() {}
void Tray::completeSetup() {}
void Tray::killConflictingProcess() {}
void Tray::clearPortConflict() {}
void Tray::retryFromPortConflict() {}
void Tray::confirmKillSuccess() {}
void Tray::styleGuide(QObject*) {}

int Tray::getIconX()
{
    return -1;
}

bool Tray::isIconSuspect()
{
    return false;
}

void Tray::fixIconPosition() {}
void Tray::showIconHiddenAlert() {}
void Tray::hideGuide() {}

void Tray::setRememberIconPos(bool v)
{
    if (v == m_settings.choices().iconRememberPos)
        return;
    m_settings.writeFlag("icon/rememberPos", &TrayChoices::iconRememberPos, v);
    chooseIcon();
    emit rememberIconPosChanged();
}

void Tray::setLaunchAtLogin(bool) {}
void Tray::refreshLaunchAtLogin() {}
void Tray::openLoginItemSettings() {}
void Tray::openDisplaySettings() {}
void Tray::repairDisplayDriver() {}
void Tray::installDisplayDriver() {}
void Tray::installUsbDriver() {}
void Tray::dismissUsbNotice() {}
void Tray::previewStep(int) {}
void Tray::previewVariant() {}

void Tray::sendDesiredDisplay(const char*, bool) {}

void Tray::buildAdvancedWindow() {}

} // namespace Vonari
