/*
 * Checks which graphics path the tray takes on simulated PCs, and that the choice is applied to Qt
 * and logged. A GraphicsMachine describes the PC, and a ChoiceCase adds the mode, an environment
 * variable and the expected results. The single test sets up the environment, the simulation and
 * the log before it calls chooseGraphics(), since that call probes the machine. It then compares
 * the probe's record, Qt's switches, the device requests and finally the whole log, to which the
 * report has added its part.
 */
#include "LogRun.h"

#include "common/GraphicsProbe.h"
#include "common/TrayLog.h"
#include "support/FreshProcess.h"

#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <d3d11.h>
#include <sim/DesktopComposition.h>
#include <sim/Direct3D.h>
#include <sim/Displays.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/RemoteSession.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// Missing takes away the whole library, WithoutExport just D3D11CreateDevice. The probe is
// expected to report both as "d3d11.dll unavailable".
enum class D3D11 { Present, Missing, WithoutExport };
// The last three are expected to count alike as no composition, whether it is switched off, its
// library is absent or the call fails.
enum class Composition { On, Off, NoDwmapi, CallFails };

struct Adapter
{
    const char16_t* name;
    // A detached adapter is left out of the expected list.
    bool attached;
};

// A PC as the probe meets it, and the adapter list it should make of it.
struct GraphicsMachine
{
    // What creating a hardware device returns. A success here can still turn into a failure
    // through the level below.
    HRESULT hardwareResult = S_OK;
    // The highest level the simulated card offers. At 10_1 it has neither level the probe asks
    // for, and the request fails with E_INVALIDARG although hardwareResult is S_OK.
    D3D_FEATURE_LEVEL hardwareBest = D3D_FEATURE_LEVEL_11_1;
    HRESULT warpResult = S_OK;
    D3D_FEATURE_LEVEL warpBest = D3D_FEATURE_LEVEL_11_1;
    D3D11 d3d11 = D3D11::Present;
    Composition composition = Composition::On;
    bool remote = false;
    std::vector<Adapter> adapters = {{u"Simulated Display Adapter", true}};
    // The text expected after "adapter=" in the log. It is not derived from the adapters above, so
    // a case that changes them must change this too.
    const char* adapterList = "Simulated Display Adapter";
};

// Only the hardware device fails; WARP keeps its defaults and comes up at 11_1, so under the mode
// "auto" such a machine ends on the WARP path.
GraphicsMachine hardwareFailing(HRESULT result)
{
    GraphicsMachine machine;
    machine.hardwareResult = result;
    return machine;
}

// The member defaults describe a PC where everything works.
const GraphicsMachine kHardware;
// Hardware fails, and WARP offers only 10_1, which the probe does not ask for.
const GraphicsMachine kNoDevice = [] {
    GraphicsMachine machine = hardwareFailing(DXGI_ERROR_UNSUPPORTED);
    machine.warpBest = D3D_FEATURE_LEVEL_10_1;
    return machine;
}();
// These constants are copied into the table below, so they must stay above it: objects of one
// source file are initialised from top to bottom.
const GraphicsMachine kWarpOnly = hardwareFailing(DXGI_ERROR_UNSUPPORTED);

// Works on its own copy, so the shared constants stay as they are and a table row states only how
// its PC differs from one of them.
GraphicsMachine with(GraphicsMachine machine, auto change)
{
    change(machine);
    return machine;
}

struct Variable
{
    const char* name;
    // An empty value still sets the variable, which the choice is expected to treat as if it were
    // not set.
    const char* value;
};

struct ChoiceCase
{
    const char* name;
    GraphicsMachine machine;
    const char* mode;
    // Without a value, none of the three backend variables is set when the choice is made.
    std::optional<Variable> variable;
    // What the probe finds.
    const char* device;
    // Direct3D's own number for the level: 0xb100 is 11_1, 0xb000 is 11_0, and 0 goes with no
    // device.
    uint32_t featureLevel;
    // Why the hardware device failed, empty if it came up. It stays filled when WARP then
    // succeeds, and the test uses it to tell whether WARP must have been tried.
    const char* hardwareError;
    // What is chosen.
    GraphicsPath path;
    const char* override; // empty: no override line
    const char* reason;
    // True exactly where composition is on and the path is not the raster one.
    bool translucent; // the default alpha buffer and graphicsAllowsTranslucency
};

// Short names that keep the table's rows readable.
constexpr auto kDefault = GraphicsPath::Default;
constexpr auto kWarp = GraphicsPath::Warp;
constexpr auto kRaster = GraphicsPath::Raster;
// The reasons are compared word for word, both in the probe's record and in the log, so a changed
// wording must be changed here too.
constexpr char kHardwareUp[] = "a D3D11 hardware device came up, nothing to change";
constexpr char kLeftAlone[] = "left alone, the environment already asked for a backend";
constexpr char kForcedDefault[] = "forced: Qt's default backend";
constexpr char kForcedWarp[] = "forced: RHI on WARP";
constexpr char kForcedRaster[] = "forced: software scene graph";
constexpr char kOnWarpUnsupported[] =
    "no hardware device (DXGI_ERROR_UNSUPPORTED), rasterising on WARP instead";
constexpr char kNoneUnsupported[] =
    "no D3D11 device at all (DXGI_ERROR_UNSUPPORTED), falling back to the software scene graph";
constexpr char kNoneUnavailable[] =
    "no D3D11 device at all (d3d11.dll unavailable), falling back to the software scene graph";

// Builds the reason for a failure that ends on WARP: "E_NOTIMPL" gives "no hardware device
// (E_NOTIMPL), rasterising on WARP instead".
std::string onWarp(const char* error)
{
    return std::string("no hardware device (") + error + "), rasterising on WARP instead";
}

// The reasons are kept alive for the table's pointers.
const std::string kOnWarp[] = {
    onWarp("E_NOTIMPL"),
    onWarp("E_OUTOFMEMORY"),
    onWarp("E_INVALIDARG"),
    onWarp("DXGI_ERROR_INVALID_CALL"),
    onWarp("DXGI_ERROR_DRIVER_INTERNAL_ERROR"),
    onWarp("DXGI_ERROR_DEVICE_REMOVED"),
    onWarp("0x80004005"),
};

// The rows show an order of precedence. A mode that names a path wins over the environment and the
// probe. With "auto" or an empty mode, a backend variable that has a value keeps Qt's default.
// Otherwise the probe decides: hardware gives Default, WARP alone gives Warp, no device gives
// Raster. The case of the mode does not matter, and the override line has it in lower case, as
// "Software" gives "--gfx=software". A failure without a name in the probe appears as its number:
// E_FAIL is 0x80004005.
const ChoiceCase kChoiceCases[] = {
    // The probe decides.
    {"Hardware", kHardware, "auto", {}, "hardware", 0xb100, "", kDefault, "", kHardwareUp, true},
    {"HardwareNotImplemented", hardwareFailing(E_NOTIMPL), "auto", {}, "warp", 0xb100,
     "E_NOTIMPL", kWarp, "", kOnWarp[0].c_str(), true},
    {"HardwareOutOfMemory", hardwareFailing(E_OUTOFMEMORY), "auto", {}, "warp", 0xb100,
     "E_OUTOFMEMORY", kWarp, "", kOnWarp[1].c_str(), true},
    // A card below 11_0 offers none of the levels asked for.
    {"HardwareBelowElevenZero",
     with(kHardware, [](GraphicsMachine& m) { m.hardwareBest = D3D_FEATURE_LEVEL_10_1; }), "auto", {},
     "warp", 0xb100, "E_INVALIDARG", kWarp, "", kOnWarp[2].c_str(), true},
    {"HardwareInvalidCall", hardwareFailing(DXGI_ERROR_INVALID_CALL), "auto", {}, "warp", 0xb100,
     "DXGI_ERROR_INVALID_CALL", kWarp, "", kOnWarp[3].c_str(), true},
    {"WarpOnly", kWarpOnly, "auto", {}, "warp", 0xb100, "DXGI_ERROR_UNSUPPORTED", kWarp, "",
     kOnWarpUnsupported, true},
    {"HardwareDriverInternalError", hardwareFailing(DXGI_ERROR_DRIVER_INTERNAL_ERROR), "auto", {},
     "warp", 0xb100, "DXGI_ERROR_DRIVER_INTERNAL_ERROR", kWarp, "", kOnWarp[4].c_str(), true},
    {"HardwareRemoved", hardwareFailing(DXGI_ERROR_DEVICE_REMOVED), "auto", {}, "warp", 0xb100,
     "DXGI_ERROR_DEVICE_REMOVED", kWarp, "", kOnWarp[5].c_str(), true},
    {"HardwareUnnamedFailure", hardwareFailing(E_FAIL), "auto", {}, "warp", 0xb100, "0x80004005",
     kWarp, "", kOnWarp[6].c_str(), true},
    {"WarpBelowElevenZero", kNoDevice, "auto", {}, "none", 0, "DXGI_ERROR_UNSUPPORTED", kRaster,
     "", kNoneUnsupported, false},
    {"WarpAtElevenZero",
     with(kWarpOnly, [](GraphicsMachine& m) { m.warpBest = D3D_FEATURE_LEVEL_11_0; }), "auto", {},
     "warp", 0xb000, "DXGI_ERROR_UNSUPPORTED", kWarp, "", kOnWarpUnsupported, true},
    {"NoD3D11", with(kHardware, [](GraphicsMachine& m) { m.d3d11 = D3D11::Missing; }), "auto", {},
     "none", 0, "d3d11.dll unavailable", kRaster, "", kNoneUnavailable, false},
    {"D3D11WithoutItsFunction",
     with(kHardware, [](GraphicsMachine& m) { m.d3d11 = D3D11::WithoutExport; }), "auto", {}, "none", 0,
     "d3d11.dll unavailable", kRaster, "", kNoneUnavailable, false},
    {"CompositionOff", with(kHardware, [](GraphicsMachine& m) { m.composition = Composition::Off; }),
     "auto", {}, "hardware", 0xb100, "", kDefault, "", kHardwareUp, false},
    {"NoDwmapi", with(kHardware, [](GraphicsMachine& m) { m.composition = Composition::NoDwmapi; }),
     "auto", {}, "hardware", 0xb100, "", kDefault, "", kHardwareUp, false},
    {"CompositionCallFails",
     with(kHardware, [](GraphicsMachine& m) { m.composition = Composition::CallFails; }), "auto", {},
     "hardware", 0xb100, "", kDefault, "", kHardwareUp, false},
    {"RemoteSession", with(kHardware, [](GraphicsMachine& m) { m.remote = true; }), "auto", {},
     "hardware", 0xb100, "", kDefault, "", kHardwareUp, true},
    {"AdaptersRepeatedOrDetached",
     with(kHardware,
          [](GraphicsMachine& m) {
              // Five entries give two names: the second Alpha is a repeat, Beta is detached and
              // one has no name. The rest keep their order.
              m.adapters = {{u"Alpha", true},
                            {u"Beta", false},
                            {u"Alpha", true},
                            {u"", true},
                            {u"Gamma", true}};
              m.adapterList = "Alpha, Gamma";
          }),
     "auto", {}, "hardware", 0xb100, "", kDefault, "", kHardwareUp, true},
    {"NoAdapters",
     with(kHardware,
          [](GraphicsMachine& m) {
              m.adapters = {};
              // With no adapter at all the log still has its adapter line, with this text for the
              // name.
              m.adapterList = "(unknown)";
          }),
     "auto", {}, "hardware", 0xb100, "", kDefault, "", kHardwareUp, true},

    // The modes.
    {"EmptyModeIsAuto", kWarpOnly, "", {}, "warp", 0xb100, "DXGI_ERROR_UNSUPPORTED", kWarp, "",
     kOnWarpUnsupported, true},
    {"UpperCaseRaster", kHardware, "RASTER", {}, "hardware", 0xb100, "", kRaster, "--gfx=raster",
     kForcedRaster, false},
    {"WarpOnHardware", kHardware, "warp", {}, "hardware", 0xb100, "", kWarp, "--gfx=warp",
     kForcedWarp, true},
    {"SoftwareIsWarp", kHardware, "Software", {}, "hardware", 0xb100, "", kWarp,
     "--gfx=software", kForcedWarp, true},
    {"D3d11WithoutADevice", kNoDevice, "d3d11", {}, "none", 0, "DXGI_ERROR_UNSUPPORTED",
     kDefault, "--gfx=d3d11", kForcedDefault, true},
    {"HardwareWithoutADevice", kNoDevice, "hardware", {}, "none", 0, "DXGI_ERROR_UNSUPPORTED",
     kDefault, "--gfx=hardware", kForcedDefault, true},
    {"StrayWordIsAuto", kNoDevice, "fancy", {}, "none", 0, "DXGI_ERROR_UNSUPPORTED", kRaster, "",
     kNoneUnsupported, false},
    {"RasterWithCompositionOff",
     with(kHardware, [](GraphicsMachine& m) { m.composition = Composition::Off; }), "raster", {},
     "hardware", 0xb100, "", kRaster, "--gfx=raster", kForcedRaster, false},

    // The environment.
    {"RhiBackendLeftAlone", kNoDevice, "auto", Variable{"QSG_RHI_BACKEND", "opengl"}, "none", 0,
     "DXGI_ERROR_UNSUPPORTED", kDefault, "QSG_RHI_BACKEND=opengl", kLeftAlone, true},
    {"QuickBackendLeftAlone", kNoDevice, "", Variable{"QT_QUICK_BACKEND", "software"}, "none", 0,
     "DXGI_ERROR_UNSUPPORTED", kDefault, "QT_QUICK_BACKEND=software", kLeftAlone, true},
    {"PreferSoftwareLeftAlone", kWarpOnly, "AUTO",
     Variable{"QSG_RHI_PREFER_SOFTWARE_RENDERER", "1"}, "warp", 0xb100, "DXGI_ERROR_UNSUPPORTED",
     kDefault, "QSG_RHI_PREFER_SOFTWARE_RENDERER=1", kLeftAlone, true},
    {"EmptyVariableCountsForNothing", kNoDevice, "auto", Variable{"QSG_RHI_BACKEND", ""}, "none",
     0, "DXGI_ERROR_UNSUPPORTED", kRaster, "", kNoneUnsupported, false},
    {"WarpForcedOverTheEnvironment", kNoDevice, "warp", Variable{"QSG_RHI_BACKEND", "opengl"},
     "none", 0, "DXGI_ERROR_UNSUPPORTED", kWarp, "--gfx=warp", kForcedWarp, true},
    {"RasterForcedOverTheEnvironment", kHardware, "raster",
     Variable{"QT_QUICK_BACKEND", "software"}, "hardware", 0xb100, "", kRaster, "--gfx=raster",
     kForcedRaster, false},
    // Only the word auto leaves the environment alone; a stray word lets the probe decide.
    {"StrayWordWithTheEnvironment", kNoDevice, "fancy", Variable{"QSG_RHI_BACKEND", "opengl"},
     "none", 0, "DXGI_ERROR_UNSUPPORTED", kRaster, "", kNoneUnsupported, false},
};

// Puts the described PC into the simulation. It must run before the choice, because the probe
// reads the machine then and keeps what it found.
void prepare(const GraphicsMachine& machine)
{
    sim::setDriverTypeResult(D3D_DRIVER_TYPE_HARDWARE, machine.hardwareResult);
    sim::setDriverTypeLevel(D3D_DRIVER_TYPE_HARDWARE, machine.hardwareBest);
    sim::setDriverTypeResult(D3D_DRIVER_TYPE_WARP, machine.warpResult);
    sim::setDriverTypeLevel(D3D_DRIVER_TYPE_WARP, machine.warpBest);
    if (machine.d3d11 == D3D11::Missing)
        sim::removeModule(u"d3d11.dll");
    // The library still loads in this case; looking up the function is what fails.
    if (machine.d3d11 == D3D11::WithoutExport)
        sim::removeExport(u"d3d11.dll", "D3D11CreateDevice");
    // Composition is on unless a case changes it, so On needs no call.
    switch (machine.composition) {
    case Composition::On: break;
    case Composition::Off: sim::setCompositionEnabled(false); break;
    case Composition::NoDwmapi: sim::removeModule(u"dwmapi.dll"); break;
    case Composition::CallFails: sim::failNext("DwmIsCompositionEnabled", ERROR_GEN_FAILURE); break;
    }
    sim::setRemoteSession(machine.remote);
    // Each entry becomes a display of its own, so an adapter listed twice stands for two displays
    // on one card. An empty list adds none.
    for (const Adapter& adapter : machine.adapters) {
        sim::Display display;
        display.adapterString = adapter.name;
        display.attached = adapter.attached;
        sim::addDisplay(display);
    }
}

// The lines of the log after its first, each without its time field.
QStringList logEntries(const QString& path)
{
    QStringList entries = linesOfFile(path);
    // A missing or empty log gives an empty list, and removing the first element of that is not
    // allowed.
    if (!entries.isEmpty())
        entries.removeFirst();
    // Matches a field such as "[   12.345] " at the start of a line. The times differ from run to
    // run and would spoil the comparison.
    static const QRegularExpression time(QStringLiteral(R"(^\[ *\d+\.\d{3}\] )"));
    for (QString& entry : entries)
        entry.remove(time);
    return entries;
}

// Builds a log line as it reads without its time. The category is padded to nine characters and
// two blanks follow, so "gfx" is followed by eight blanks before the text.
QString entry(const char* category, const QString& text)
{
    return QStringLiteral("I ") + QString::fromLatin1(category).leftJustified(9) +
           QStringLiteral("  ") + text;
}

// The log writes its flags as digits.
QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// GoogleTest finds this through the argument's namespace and prints the case's name on a failure;
// without it the message would show the raw bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class GraphicsChoice : public testing::TestWithParam<ChoiceCase>
{
};

// Each case in a process of its own: the probe runs once a process, and the scene-graph
// switches it sets last for the process.
TEST_P(GraphicsChoice, ProbesChoosesAppliesAndLogs)
{
    const ChoiceCase& c = GetParam();
    runInFreshProcess([&c] {
        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("tray.log"));
        // The variables may be set where the tests are run, and any of them would change the
        // choice.
        for (const char* name :
             {"QSG_RHI_BACKEND", "QT_QUICK_BACKEND", "QSG_RHI_PREFER_SOFTWARE_RENDERER"})
            unsetenv(name);
        // Set after the clearing and before the choice, which reads the environment.
        if (c.variable)
            setenv(c.variable->name, c.variable->value, 1);
        prepare(c.machine);
        // The log must be open before the choice, whose lines are compared at the end.
        initLog({"--log-file=" + log.toStdString()});

        // Before anything is chosen, effects count as allowed, even on a PC that ends on the
        // raster path.
        EXPECT_TRUE(graphicsAllowsEffects()) << "before the choice";
        chooseGraphics(QString::fromLatin1(c.mode));

        const bool raster = c.path == kRaster;
        // The record of the probe made by the choice, so it holds the chosen path and reason along
        // with what was found.
        const GraphicsProbe& record = probeGraphics();
        EXPECT_EQ(graphicsDeviceLabel(record.device).toStdString(), c.device);
        EXPECT_EQ(record.chosenPath, c.path);
        EXPECT_EQ(record.featureLevel, c.featureLevel);
        EXPECT_EQ(record.hardwareError.toStdString(), c.hardwareError);
        EXPECT_EQ(record.override.toStdString(), c.override);
        EXPECT_EQ(record.reason.toStdString(), c.reason);
        EXPECT_TRUE(record.rhiPorted);
        EXPECT_EQ(graphicsAllowsTranslucency(), c.translucent);
        // Effects depend on the path alone; translucency, checked above, also needs composition.
        EXPECT_EQ(graphicsAllowsEffects(), !raster);
        EXPECT_EQ(QQuickWindow::hasDefaultAlphaBuffer(), c.translucent);
        // Only the raster path asks for the software scene graph; a backend asked for in the
        // environment is Qt's to read when the application starts.
        EXPECT_EQ(QQuickWindow::sceneGraphBackend() == QStringLiteral("software"), raster);
        // The WARP path works by setting this variable to "1". On the other paths it must stay
        // unset, unless the case itself had set it.
        const char* prefer = std::getenv("QSG_RHI_PREFER_SOFTWARE_RENDERER");
        if (c.path == kWarp) {
            EXPECT_STREQ(prefer, "1");
        } else if (!(c.variable && c.variable->name ==
                                       std::string("QSG_RHI_PREFER_SOFTWARE_RENDERER"))) {
            EXPECT_EQ(prefer, nullptr);
        }

        // Hardware first, WARP only without it, each asked for 11_1 and then 11_0.
        const std::vector<sim::DeviceRequest> requests = sim::deviceRequests();
        // Without the library or its function no device can be asked for, and the list of requests
        // stays empty.
        const bool present = c.machine.d3d11 == D3D11::Present;
        // A hardware error alone is not enough: a missing library also fills the text, but then
        // there is nothing to ask for WARP.
        const bool warpTried = present && c.hardwareError[0] != '\0';
        // None, one or two requests. A forced mode does not skip the probe: "RASTER" on working
        // hardware still makes one request. The test must stop on a wrong count, since the loop
        // relies on the order.
        ASSERT_EQ(requests.size(), size_t(present) + size_t(warpTried));
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].driverType,
                      i == 0 ? D3D_DRIVER_TYPE_HARDWARE : D3D_DRIVER_TYPE_WARP);
            EXPECT_EQ(requests[i].levels,
                      (std::vector{D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}));
        }
        // Each library the probe loaded has been released again.
        EXPECT_EQ(sim::loadCount(u"d3d11.dll"), 0u);
        EXPECT_EQ(sim::loadCount(u"dwmapi.dll"), 0u);

        // Taken from the PC and not from the path, because the log gives composition and the alpha
        // buffer separately: a raster path with composition on logs 1 and then 0.
        const bool composition = c.machine.composition == Composition::On;
        // The expected log in the order of writing: the probe's findings, the adapters, an
        // override if there is one, and the reason.
        QStringList expected = {
            entry("gfx", QStringLiteral("device=%1 featureLevel=0x%2 backend=%3 rhiPorted=1 "
                                        "composition=%4 alphaBuffer=%5 effects=%6")
                             .arg(QString::fromLatin1(c.device),
                                  QString::number(c.featureLevel, 16),
                                  graphicsPathLabel(c.path), flag(composition),
                                  flag(c.translucent), flag(!raster))),
            entry("gfx", QStringLiteral("adapter=") + QString::fromLatin1(c.machine.adapterList) +
                             (c.machine.remote ? QStringLiteral(" remote-session") : QString())),
        };
        // The probe's own decision has no such line; a forced mode and a backend left to the
        // environment do.
        if (c.override[0] != '\0')
            expected << entry("gfx", QStringLiteral("override ") + QString::fromLatin1(c.override));
        expected << entry("gfx", QString::fromLatin1(c.reason));

        // The report, with no application object: no screens to list.
        const QString backend = QQuickWindow::sceneGraphBackend();
        // The report writes to the same log, so its lines are expected after those of the choice.
        graphicsReport();
        // Whatever is still buffered must reach the file before it is read below.
        TrayLog::flush();
        // The report's line about the devices. At most one of "hardware" and "warp" is 1, since
        // WARP is tried only after hardware has failed, and the error is added only if there was
        // one.
        const QString found =
            QStringLiteral("d3d11.dll=%1 hardware=%2 warp=%3 featureLevel=0x%4")
                .arg(flag(present), flag(c.device == std::string("hardware")),
                     flag(c.device == std::string("warp")), QString::number(c.featureLevel, 16)) +
            (c.hardwareError[0] != '\0'
                 ? QStringLiteral(" hardwareError=") + QString::fromLatin1(c.hardwareError)
                 : QString());
        // The heading for the screens comes last, with nothing after it.
        expected << entry("diag", QStringLiteral("---- graphics ----")) << entry("gfx", found)
                 << entry("gfx", QStringLiteral("chosen=%1 (%2)")
                                     .arg(graphicsPathLabel(c.path), QString::fromLatin1(c.reason)))
                 << entry("gfx", QStringLiteral("QQuickWindow::graphicsApi=%1 sceneGraphBackend=%2 "
                                                "defaultAlphaBuffer=%3")
                                     .arg(QString::number(int(QQuickWindow::graphicsApi())),
                                          backend.isEmpty() ? QStringLiteral("(rhi)") : backend,
                                          flag(c.translucent)))
                 << entry("diag", QStringLiteral("---- screens ----"));
        // Joined into one text, the comparison covers the whole log: a line that is missing, added
        // or out of order fails, and the message shows where.
        EXPECT_EQ(logEntries(log).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    });
}

// Each row becomes a test named after its case, so one PC can be run by itself.
INSTANTIATE_TEST_SUITE_P(GraphicsProbe, GraphicsChoice, testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Vonari
