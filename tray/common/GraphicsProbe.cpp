/*
 * Finds out which Direct3D 11 device the machine can create and picks the Qt Quick rendering path
 * from that. A single record is shared by the whole file: the probe fills it once per process, the
 * choice adds the path and its reason and applies them to Qt, and the report and the two
 * capability questions read it. The choice has to come before the first window, because it works
 * through an environment variable and static window defaults. A forced mode overrides the probe's
 * verdict, but the probe still runs, so the log shows what the machine offers.
 */
#include "common/GraphicsProbe.h"

#include "base/SystemModule.h"
#include "base/WideString.h"
#include "common/TrayLog.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QStringList>

#include <dwmapi.h>
#include <libloaderapi.h>
#include <windows.h>
#include <winuser.h>

#include <algorithm>
#include <iterator>

namespace Vonari {

namespace {

using CompositionQuery = HRESULT(WINAPI*)(BOOL*);

// Highest first: D3D11CreateDevice takes the first level of the list that the device supports.
constexpr D3D_FEATURE_LEVEL kAskedLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
constexpr uint32_t kLeastLevel = D3D_FEATURE_LEVEL_11_0;

// The three scene-graph variables, in the order the note looks at them.
constexpr const char* kEnvironmentVariables[] = {
    "QSG_RHI_BACKEND", "QT_QUICK_BACKEND", "QSG_RHI_PREFER_SOFTWARE_RENDERER"};
constexpr char kPreferSoftwareVariable[] = "QSG_RHI_PREFER_SOFTWARE_RENDERER";

struct NamedResult
{
    HRESULT result;
    const char* name;
};

constexpr NamedResult kResultNames[] = {
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {DXGI_ERROR_INVALID_CALL, "DXGI_ERROR_INVALID_CALL"},
    {DXGI_ERROR_UNSUPPORTED, "DXGI_ERROR_UNSUPPORTED"},
    {DXGI_ERROR_DRIVER_INTERNAL_ERROR, "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
    {DXGI_ERROR_DEVICE_REMOVED, "DXGI_ERROR_DEVICE_REMOVED"},
};

// Indexed by GraphicsPath and GraphicsDevice.
constexpr const char* kPathLabels[] = {"default", "rhi-software(warp)",
                                       "raster(software scenegraph)"};
constexpr const char* kDeviceLabels[] = {"hardware", "warp", "none"};

// The modes of "--gfx=" that force a path; any other mode lets the probe decide.
struct ForcedMode
{
    const char* mode;
    GraphicsPath path;
    const char* reason;
};

constexpr ForcedMode kForcedModes[] = {
    {"hardware", GraphicsPath::Default, "forced: Qt's default backend"},
    {"d3d11", GraphicsPath::Default, "forced: Qt's default backend"},
    {"warp", GraphicsPath::Warp, "forced: RHI on WARP"},
    {"software", GraphicsPath::Warp, "forced: RHI on WARP"},
    {"raster", GraphicsPath::Raster, "forced: software scene graph"},
};

// A system DLL loaded for the probe and let go when the probe is done with it.
class LoadedLibrary
{
public:
    explicit LoadedLibrary(LPCWSTR name) : m_module(LoadLibraryW(name)) {}
    ~LoadedLibrary()
    {
        // The module is null when loading failed, and then there is nothing to free.
        if (m_module != nullptr)
            FreeLibrary(m_module);
    }
    // A copy would free the same module a second time.
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    template <typename Function>
    Function function(const char* name) const
    {
        // The returned pointer is good only while this object keeps the module loaded, so callers
        // hold the library in a local for as long as they call into it.
        return moduleFunction<Function>(m_module, name);
    }

private:
    HMODULE m_module;
};

GraphicsProbe& graphicsState()
{
    // Created at the first use and kept for the rest of the process, so references to it stay
    // valid.
    static GraphicsProbe state;
    return state;
}

bool probed = false; // GUI thread only

bool compositionEnabled()
{
    const LoadedLibrary dwmapi(W("dwmapi.dll"));
    const auto query = dwmapi.function<CompositionQuery>("DwmIsCompositionEnabled");
    BOOL enabled = FALSE;
    // A missing function, a failed call and composition switched off all read as false.
    return query != nullptr && SUCCEEDED(query(&enabled)) && enabled;
}

void probeDevices(GraphicsProbe& record)
{
    // Stays loaded for both device attempts below.
    const LoadedLibrary d3d11(W("d3d11.dll"));
    const auto create = d3d11.function<PFN_D3D11_CREATE_DEVICE>("D3D11CreateDevice");
    record.d3d11Present = create != nullptr;
    if (create == nullptr) {
        record.hardwareError = QStringLiteral("d3d11.dll unavailable");
        return;
    }
    record.hardwareOk = tryD3D11Device(create, D3D_DRIVER_TYPE_HARDWARE, record,
                                       record.hardwareError);
    // WARP is tried only when the hardware failed, so beside a working hardware device warpOk says
    // nothing about WARP. The WARP error is dropped: the reasons logged later quote the hardware's
    // error. A successful WARP attempt also replaces the feature level that a too weak hardware
    // device may have left in the record.
    if (!record.hardwareOk) {
        QString warpError;
        record.warpOk = tryD3D11Device(create, D3D_DRIVER_TYPE_WARP, record, warpError);
    }
}

// A fixed-size text field of a Windows record, up to its terminator or its end.
template <size_t N>
QString fieldText(const WCHAR (&field)[N])
{
    const auto end = std::find(std::begin(field), std::end(field), WCHAR(0));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(field),
                              qsizetype(end - std::begin(field)));
}

// Lower case and without a prefix; callers add "0x" and the padding they need.
QString hexadecimal(uint32_t value)
{
    return QString::number(value, 16);
}

char flag(bool value)
{
    return value ? '1' : '0';
}

// Width, height, then position, as in "1920x1080+0+0"; a screen to the left of the origin reads
// "1920x1080+-1920+0".
QString rectText(const QRect& rect)
{
    return QStringLiteral("%1x%2+%3+%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

void reportScreens()
{
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The cast gives null when there is no application object or only a QCoreApplication, and the
    // screen calls below need a GUI application.
    if (application == nullptr)
        return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        TrayLog::info("gfx") << "screen \"" << screen->name() << "\" geom="
                             << rectText(screen->geometry())
                             << " avail=" << rectText(screen->availableGeometry())
                             << " dpr=" << screen->devicePixelRatio()
                             << " logicalDpi=" << screen->logicalDotsPerInch()
                             << " depth=" << screen->depth()
                             << " refresh=" << screen->refreshRate()
                             << (screen == primary ? " primary" : "");
    }
    TrayLog::info("gfx") << "platform=" << QGuiApplication::platformName();
}

} // namespace

const GraphicsProbe& probeGraphics()
{
    GraphicsProbe& record = graphicsState();
    // The devices are tried once; later calls get the same record, including what chooseGraphics
    // has written into it since.
    if (probed)
        return record;
    probed = true;
    record.composition = compositionEnabled();
    record.remoteSession = GetSystemMetrics(SM_REMOTESESSION) != 0;
    record.adapters = listDisplayAdapters();
    probeDevices(record);
    // Hardware wins over WARP; None means that neither device came up at the needed feature level.
    record.device = record.hardwareOk ? GraphicsDevice::Hardware
                    : record.warpOk   ? GraphicsDevice::Warp
                                      : GraphicsDevice::None;
    record.rhiPorted = true;
    return record;
}

void chooseGraphics(const QString& mode)
{
    // The choice below needs the device and the composition state, so the record is filled first.
    probeGraphics();
    GraphicsProbe& record = graphicsState();
    // An empty mode counts as "auto", and lower case lets "WARP" match the table.
    const QString wanted = mode.isEmpty() ? QStringLiteral("auto") : mode.toLower();
    const QString note = graphicsEnvironmentNote();
    // The record outlives this call, so an override from an earlier choice must not show up in
    // this one.
    record.override.clear();
    const auto forced = std::ranges::find_if(
        kForcedModes, [&](const ForcedMode& entry) { return wanted == QLatin1String(entry.mode); });

    // The order of the cases sets who wins. A variable already in the environment is respected
    // only for "auto", so an explicit "--gfx=warp" beats it. Next comes a forced mode, and only
    // then the probed device: hardware, WARP, or the software scene graph when neither works.
    if (!note.isEmpty() && wanted == QLatin1String("auto")) {
        record.chosenPath = GraphicsPath::Default;
        record.override = note;
        record.reason = QStringLiteral("left alone, the environment already asked for a backend");
    } else if (forced != std::end(kForcedModes)) {
        record.chosenPath = forced->path;
        record.override = QStringLiteral("--gfx=") + wanted;
        record.reason = QString::fromLatin1(forced->reason);
    } else if (record.device == GraphicsDevice::Hardware) {
        record.chosenPath = GraphicsPath::Default;
        record.reason = QStringLiteral("a D3D11 hardware device came up, nothing to change");
    } else if (record.device == GraphicsDevice::Warp) {
        record.chosenPath = GraphicsPath::Warp;
        record.reason = QStringLiteral("no hardware device (%1), rasterising on WARP instead")
                            .arg(record.hardwareError);
    } else {
        record.chosenPath = GraphicsPath::Raster;
        record.reason =
            QStringLiteral("no D3D11 device at all (%1), falling back to the software scene graph")
                .arg(record.hardwareError);
    }

    const bool raster = record.chosenPath == GraphicsPath::Raster;
    // WARP keeps Qt's default graphics API and only asks it to prefer a software adapter, which Qt
    // reads from the environment when it sets up the scene graph. Raster replaces the API itself,
    // and the default path changes neither.
    if (record.chosenPath == GraphicsPath::Warp)
        qputenv(kPreferSoftwareVariable, "1");
    if (raster)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Windows get an alpha channel only when the desktop composes them and the software scene
    // graph is not in use.
    QQuickWindow::setDefaultAlphaBuffer(record.composition && !raster);

    TrayLog::info("gfx") << "device=" << graphicsDeviceLabel(record.device)
                         << " featureLevel=0x" << hexadecimal(record.featureLevel)
                         << " backend=" << graphicsPathLabel(record.chosenPath)
                         << " rhiPorted=" << flag(record.rhiPorted)
                         << " composition=" << flag(record.composition)
                         << " alphaBuffer=" << flag(QQuickWindow::hasDefaultAlphaBuffer())
                         << " effects=" << flag(!raster);
    TrayLog::info("gfx") << "adapter="
                         << (record.adapters.isEmpty() ? QStringLiteral("(unknown)")
                                                       : record.adapters)
                         << (record.remoteSession ? " remote-session" : "");
    if (!record.override.isEmpty())
        TrayLog::info("gfx") << "override " << record.override;
    TrayLog::info("gfx") << record.reason;
}

// Probes on demand, but the path counts only once chooseGraphics has run.
bool graphicsAllowsTranslucency()
{
    const GraphicsProbe& record = probeGraphics();
    return record.composition && record.chosenPath != GraphicsPath::Raster;
}

// Reads the record without probing, so it has to be asked after chooseGraphics.
bool graphicsAllowsEffects()
{
    return graphicsState().chosenPath != GraphicsPath::Raster;
}

// Reports the record as it stands and starts no probe. The window defaults are read back from Qt,
// so the log shows what is in force beside what was chosen.
void graphicsReport()
{
    const GraphicsProbe& record = graphicsState();
    TrayLog::section(QStringLiteral("graphics"));
    TrayLog::info("gfx") << "d3d11.dll=" << flag(record.d3d11Present)
                         << " hardware=" << flag(record.hardwareOk)
                         << " warp=" << flag(record.warpOk)
                         << " featureLevel=0x" << hexadecimal(record.featureLevel)
                         << (record.hardwareError.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" hardwareError=") + record.hardwareError);
    TrayLog::info("gfx") << "chosen=" << graphicsPathLabel(record.chosenPath) << " ("
                         << record.reason << ")";
    const QString backend = QQuickWindow::sceneGraphBackend();
    TrayLog::info("gfx") << "QQuickWindow::graphicsApi=" << int(QQuickWindow::graphicsApi())
                         << " sceneGraphBackend="
                         << (backend.isEmpty() ? QStringLiteral("(rhi)") : backend)
                         << " defaultAlphaBuffer=" << flag(QQuickWindow::hasDefaultAlphaBuffer());
    TrayLog::section(QStringLiteral("screens"));
    reportScreens();
}

QString graphicsHelp()
{
    return QStringLiteral(
        "  --gfx=MODE         auto (default), hardware, warp or raster; forces the\n"
        "                     scene-graph path so all three can be tested anywhere\n");
}

QString listDisplayAdapters()
{
    QStringList names;
    for (DWORD index = 0;; ++index) {
        DISPLAY_DEVICEW device{};
        // Windows requires the size to be set before the call.
        device.cb = sizeof device;
        // The call fails past the last device, which is what ends the loop.
        if (!EnumDisplayDevicesW(nullptr, index, &device, 0))
            break;
        const QString name = fieldText(device.DeviceString);
        // Windows lists an adapter once per output, so a card with two monitors would otherwise
        // appear twice.
        if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0 && !name.isEmpty() &&
            !names.contains(name))
            names << name;
    }
    return names.join(QStringLiteral(", "));
}

QString graphicsEnvironmentNote()
{
    for (const char* name : kEnvironmentVariables) {
        const QString value = qEnvironmentVariable(name);
        // A variable set to an empty text counts as not set. The first one with a value makes the
        // note, for example "QSG_RHI_BACKEND=vulkan".
        if (!value.isEmpty())
            return QString::fromLatin1(name) + u'=' + value;
    }
    return {};
}

// Creates a device only to see whether it works. On success the record holds the feature level and
// the error stays untouched; on failure the error says why.
bool tryD3D11Device(PFN_D3D11_CREATE_DEVICE create, D3D_DRIVER_TYPE driverType,
                    GraphicsProbe& record, QString& error)
{
    ID3D11Device* device = nullptr;
    D3D_FEATURE_LEVEL level{};
    // The null adapter means the default one, and the immediate context is not asked for because
    // nothing is drawn.
    const HRESULT result =
        create(nullptr, driverType, nullptr, 0, kAskedLevels, UINT(std::size(kAskedLevels)),
               D3D11_SDK_VERSION, &device, &level, nullptr);
    if (FAILED(result)) {
        error = hresultName(result);
        return false;
    }
    // The trial device is let go at once; the result and the level are enough.
    if (device != nullptr)
        device->Release();
    record.featureLevel = uint32_t(level);
    // The level constants grow with the version, 0xa100 for 10_1 and 0xb000 for 11_0, so a plain
    // comparison works.
    if (record.featureLevel >= kLeastLevel)
        return true;
    error = QStringLiteral("feature level 0x%1 below 11_0")
                .arg(hexadecimal(record.featureLevel).rightJustified(4, u'0'));
    return false;
}

QString hresultName(HRESULT result)
{
    const auto named = std::ranges::find(kResultNames, result, &NamedResult::result);
    if (named != std::end(kResultNames))
        return QString::fromLatin1(named->name);
    // The cast drops the sign, as failures are negative numbers: E_FAIL, which is not in the
    // table, reads "0x80004005".
    return QStringLiteral("0x") + hexadecimal(uint32_t(result)).rightJustified(8, u'0');
}

QString graphicsPathLabel(GraphicsPath path)
{
    // The enum value is used as the index without a range check, so a new path needs its label at
    // the same position in the table.
    return QString::fromLatin1(kPathLabels[size_t(path)]);
}

QString graphicsDeviceLabel(GraphicsDevice device)
{
    // The same holds for a new device kind and its label.
    return QString::fromLatin1(kDeviceLabels[size_t(device)]);
}

} // namespace Vonari
