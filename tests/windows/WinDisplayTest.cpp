#include "windows/WinDisplay.h"

#include "Driver.h"
#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/ManualClock.h"
#include "support/WaitUntil.h"
#include "windows/DisplayMachines.h"
#include "windows/UserDataFolder.h"
#include "windows/VirtualDisplayInstaller.h"

#include <ntstatus.h>
#include <sim/DisplayConfig.h>
#include <sim/DriverHost.h>
#include <sim/Lid.h>
#include <sim/Machine.h>
#include <sim/MonitorTargets.h>
#include <sim/Monitors.h>
#include <sim/PowerNotifications.h>
#include <sim/SwapChains.h>
#include <sim/Windows.h>
#include <winerror.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// The virtual display policy as the server drives it (start, apply, stop and what it reports)
// and as the watcher thread hears the machine (the lid, resume and the desktop's changes),
// against the real driver hosted by the simulated machine, whose display configuration gains
// the driver's monitor as a target when it is plugged in. The machine is a laptop whose panel
// is at 150 %.

namespace Vonari {
namespace {

// The policy times its waits on the machine's clock, which the tests speed up.
Clock& machineClock()
{
    static MachineClock clock;
    return clock;
}

// Fast enough that the 5-second waits for a path that never appears cost little, yet slow
// enough that the real time a reconcile takes stays well inside the caller's 15 seconds on a
// loaded machine; the thread sanitizer makes that real time many times longer.
#if defined(__SANITIZE_THREAD__)
constexpr double kPolicyClockFactor = 5.0;
#else
constexpr double kPolicyClockFactor = 25.0;
#endif
constexpr uint32_t kMonitorTarget = 0x1100; // the system's first target id on the driver's adapter
constexpr UINT kPanelDpi = 144; // 150 %
constexpr char kScaleFile[] = "display-scale.txt";

sim::Display laptopPanel()
{
    sim::Display display = panel();
    display.dpi = kPanelDpi;
    return display;
}

// What a test compares of a display.
auto placeOf(const sim::Display& d)
{
    return std::tuple(d.deviceName, d.attached, d.primary, d.x, d.y, d.width, d.height, d.dpi,
                      d.adapterLuid, d.targetId);
}

std::vector<decltype(placeOf(sim::Display{}))> machinePlaces()
{
    std::vector<decltype(placeOf(sim::Display{}))> places;
    for (const sim::Display& display : sim::displays())
        places.push_back(placeOf(display));
    return places;
}

auto stateFields(const DisplayState& s)
{
    return std::tuple(s.enabled, s.width, s.height, s.hidpi, s.mirror, s.scale, s.targetId,
                      s.primaryTargetId, s.standin);
}

// The console's lines as "tag: text" for the display log's and whole for the others, without
// the display lists' device lines; elapsed times read "?".
std::vector<std::string> policyLines(const LogCapture& console)
{
    constexpr size_t kTagColumn = 12;
    constexpr size_t kTextColumn = 22;
    static const std::regex elapsed(" after [0-9]+ms");
    std::vector<std::string> lines;
    for (const std::string& line : console.lines(LogStream::error)) {
        if (line.size() < kTextColumn || line.front() != '[') {
            lines.push_back(line);
            continue;
        }
        const std::string text = line.substr(kTextColumn);
        if (text.starts_with("  "))
            continue;
        const std::string tag = line.substr(kTagColumn, line.find(' ', kTagColumn) - kTagColumn);
        lines.push_back(std::regex_replace(tag + ": " + text, elapsed, " after ?ms"));
    }
    return lines;
}

DisplayRequest enabledRequest(int width = 1584, int height = 1184, bool mirror = true,
                              int scale = 150, bool hidpi = false)
{
    DisplayRequest request;
    request.enabled = true;
    request.width = width;
    request.height = height;
    request.mirror = mirror;
    request.scale = scale;
    request.hidpi = hidpi;
    return request;
}

// The replies to status requests report no monitor.
void hideMonitorFromStatus()
{
    sim::setIoControlReplyHook([](DWORD code, std::span<std::byte> reply) {
        if (code != IOCTL_IDD_STATUS || reply.size() < sizeof(IddStatusReply))
            return;
        IddStatusReply status;
        std::memcpy(&status, reply.data(), sizeof status);
        status.monitorPresent = 0;
        std::memcpy(reply.data(), &status, sizeof status);
    });
}

// A fresh machine with these displays and the driver's device started; its instance id. The
// desktop's changes reach the watcher inside the calls it makes itself, so that only those of
// other programs show in its lines.
std::u16string startPolicyMachine(const std::vector<sim::Display>& displays)
{
    sim::reset();
    sim::setClockFactor(kPolicyClockFactor);
    sim::deliverDisplayChanges(sim::DisplayChangeDelivery::InsideTheCall);
    sim::holdSwapChains();
    for (const sim::Display& display : displays)
        sim::addDisplay(display);
    const sim::StartedDevice started = sim::startDevice(DriverEntry);
    EXPECT_EQ(started.status, STATUS_SUCCESS);
    return started.instanceId;
}

// The watcher's thread, from its window; 0 while it has none.
DWORD watcherThread()
{
    for (const sim::OpenWindow& window : sim::openWindows())
        if (window.className == u"VonariDisplayWatcher")
            return window.thread;
    return 0;
}

HWND watcherWindow()
{
    for (const sim::OpenWindow& window : sim::openWindows())
        if (window.className == u"VonariDisplayWatcher")
            return window.window;
    return nullptr;
}

// Waits until the watcher has acted on everything the machine told it.
void settleWatcher()
{
    const DWORD thread = watcherThread();
    ASSERT_NE(thread, 0u);
    ASSERT_TRUE(waitUntil([&] { return sim::waitingForMessages(thread); }, 60000));
}

// The fixture's panel: 1920x1080 at 150 %.
const PanelMode kLaptopPanelMode{1920, 1080, 150, u"\\\\?\\DISPLAY#SIM0000#256"};
constexpr char kPanelFile[] = "panel-mode.txt";
const std::string kLaptopPanelFile = "1920 1080 150\n\\\\?\\DISPLAY#SIM0000#256\n";
const std::string kLaptopPanelLine =
    "panel: this PC's own desktop is 1920x1080 at 150%; that is what a display of ours would "
    "stand in at if the lid took it away";

class WinDisplayPolicy : public testing::Test
{
protected:
    void SetUp() override
    {
        instanceId = startPolicyMachine({laptopPanel()});
        ASSERT_TRUE(policy.start());
    }

    void TearDown() override
    {
        policy.stop();
        EXPECT_TRUE(sim::openWindows().empty());
        EXPECT_TRUE(sim::powerSettingRegistrations().empty());
        EXPECT_EQ(sim::lateDriverCalls(), 0u);
    }

    std::vector<sim::MonitorRecord> monitors() const { return sim::monitorsOf(instanceId); }
    bool monitorPresent() const
    {
        const std::vector<sim::MonitorRecord> all = monitors();
        return !all.empty() && !all.back().departed;
    }

    std::u16string instanceId;
    UserDataFolder folder;
    const LogCapture console;
    WinDisplay policy{machineClock()};
};

using Lines = std::vector<std::string>;

Lines joined(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A reconcile's first lines: its header, the request and the desktop before.
Lines opening(const std::string& askedFor, const std::string& before = "1 display")
{
    return {"---: ---- reconcile ----", "display: asked for " + askedFor,
            "display: desktop before: " + before};
}

const std::string kMirroredDesktop = "2 displays, sharing an origin (mirrored)";
const std::string kExtendedDesktop = "2 displays, extended";

// A reconcile that plugs the monitor in, which Windows puts beside the panel: mirroring
// rebuilds the desktop, extending leaves it.
Lines firstArranging(const std::string& askedFor, const std::string& modeOfModes,
                     const std::string& backing, bool mirror)
{
    return joined({opening(askedFor),
                   {"driver: attaching the monitor, preferring mode " + modeOfModes,
                    "topology: the monitor prefers " + backing + " after ?ms"},
                   mirror ? Lines{"topology: the virtual display is currently a separate "
                                  "display; it should be mirrored - rebuilding because the "
                                  "arrangement is wrong",
                                  "topology: desktop after arranging: " + kMirroredDesktop}
                          : Lines{"topology: the virtual display is currently a separate "
                                  "display; it should be a separate display - leaving it "
                                  "alone"}});
}

// The watcher hears of the desktop Windows changed when the monitor came or went, once the
// reconcile is through.
Lines heardArrival(const std::string& desktop, bool enabled = true)
{
    Lines lines = {"display: the desktop changed, and it was not us",
                   "display: desktop as found: " + desktop};
    if (enabled)
        lines.push_back("display: the virtual display is still as asked; nothing to put right");
    return lines;
}

const std::string kNotAllowed150 =
    "topology: Windows will not scale this display to 150%; it allows 100% to 125% on a desktop "
    "this size. Using the nearest it allows.";

const std::string kAskedFirstMirror =
    "1584x1184 lodpi at 150%, mirroring this PC (backing 1584x1184)";

// A portrait request after the first mirror request.
const Lines kPortraitAfterFirstMirror =
    opening("1184x1584 lodpi at 150%, mirroring this PC (backing 1184x1584)",
            "2 displays, sharing an origin (mirrored)");

const Lines kFirstMirrorLines =
    joined({firstArranging(kAskedFirstMirror, "0 of 6", "1584x1184", true),
            {"topology: scaling 100% -> 150% (attempt 1 of 3)"}, heardArrival(kMirroredDesktop)});

const DisplayState kFirstMirrorState = [] {
    DisplayState s;
    s.enabled = true;
    s.width = 1584;
    s.height = 1184;
    s.mirror = true;
    s.scale = 150;
    s.targetId = kMonitorTarget;
    s.primaryTargetId = kPanelTarget;
    return s;
}();

const DisplayState kFirstExtendedState = [] {
    DisplayState s = kFirstMirrorState;
    s.mirror = false;
    return s;
}();

// The mirrored monitor, told of a new size, is rebuilt in its clone group.
const Lines kCloneGroupRebuilt = {
    "topology: the virtual display is currently mirrored; it should be mirrored - rebuilding "
    "because the clone group is the wrong size",
    "topology: desktop after arranging: " + kMirroredDesktop};

DisplayState portraitMirrorState(bool hidpi)
{
    DisplayState s = kFirstMirrorState;
    s.width = 1184;
    s.height = 1584;
    s.hidpi = hidpi;
    return s;
}

struct ReconcileRow
{
    const char* name;
    // Done first, with its lines left out; none when null.
    const DisplayRequest* earlier;
    std::function<void()> knobs;
    DisplayRequest request;
    bool result;
    Lines lines;
    // The driver's side: monitors made, mode updates of the newest, whether it is plugged in.
    size_t monitorsMade;
    unsigned modeUpdates;
    bool present;
    DisplayState published;
};

const DisplayRequest kFirstMirror = enabledRequest();
const DisplayRequest kHighDensityMirror = enabledRequest(1584, 1184, true, 150, true);

const std::vector<ReconcileRow>& reconcileRows()
{
    static const std::vector<ReconcileRow> rows = {
        {"a first mirror request", nullptr, [] {}, kFirstMirror, true, kFirstMirrorLines, 1, 0,
         true, kFirstMirrorState},
        {"the same mode again",
         &kFirstMirror,
         [] {},
         kFirstMirror,
         true,
         joined({opening(kAskedFirstMirror, "2 displays, sharing an origin (mirrored)"),
                 {"driver: already attached, preferring mode 0; nothing to tell it",
                  "topology: the monitor prefers 1584x1184 after ?ms",
                  "topology: the virtual display is currently mirrored; it should be mirrored - "
                  "leaving it alone"}}),
         1,
         0,
         true,
         kFirstMirrorState},
        {"a mode outside the six",
         nullptr,
         [] {},
         enabledRequest(1280, 800),
         true,
         joined({firstArranging("1280x800 lodpi at 150%, mirroring this PC (backing 1280x800)",
                                "6 of 7", "1280x800", true),
                 {"topology: scaling 100% -> 150% (attempt 1 of 3)", kNotAllowed150,
                  "topology: scaling 125% -> 150% (attempt 2 of 3)", kNotAllowed150,
                  "topology: scaling 125% -> 150% (attempt 3 of 3)", kNotAllowed150,
                  "topology: the scale did not reach 150%; it is 125%",
                  "the display is scaled 125% rather than the 150% that was asked for"},
                 heardArrival(kMirroredDesktop)}),
         1,
         0,
         true,
         [] {
             DisplayState s = kFirstMirrorState;
             s.width = 1280;
             s.height = 800;
             s.scale = 125;
             return s;
         }()},
        {"scale 90 is driven to 100",
         nullptr,
         [] {},
         enabledRequest(1584, 1184, false, 90),
         true,
         joined({firstArranging("1584x1184 lodpi at 90%, as a separate display (backing "
                                "1584x1184)",
                                "0 of 6", "1584x1184", false),
                 heardArrival(kExtendedDesktop)}),
         1,
         0,
         true,
         [] {
             DisplayState s = kFirstMirrorState;
             s.mirror = false;
             s.scale = 100;
             return s;
         }()},
        {"scale 600 is driven to 500",
         nullptr,
         [] {},
         enabledRequest(2560, 1500, false, 600, true),
         true,
         joined({firstArranging("2560x1500 hidpi at 600%, as a separate display (backing "
                                "5120x3000)",
                                "6 of 7", "5120x3000", false),
                 {"topology: scaling 100% -> 500% (attempt 1 of 3)"},
                 heardArrival(kExtendedDesktop)}),
         1,
         0,
         true,
         [] {
             DisplayState s = kFirstMirrorState;
             s.width = 2560;
             s.height = 1500;
             s.hidpi = true;
             s.mirror = false;
             s.scale = 500;
             return s;
         }()},
        {"high density asks for twice the size and reports the logical one",
         nullptr,
         [] {},
         enabledRequest(1584, 1184, true, 150, true),
         true,
         joined({firstArranging("1584x1184 hidpi at 150%, mirroring this PC (backing 3168x2368)",
                                "6 of 7", "3168x2368", true),
                 {"topology: scaling 100% -> 150% (attempt 1 of 3)"},
                 heardArrival(kMirroredDesktop)}),
         1,
         0,
         true,
         [] {
             DisplayState s = kFirstMirrorState;
             s.hidpi = true;
             return s;
         }()},
        {"a second mode outside the six, at the same list index",
         &kHighDensityMirror,
         [] {},
         enabledRequest(1184, 1584, true, 150, true),
         true,
         joined({opening("1184x1584 hidpi at 150%, mirroring this PC (backing 2368x3168)",
                         "2 displays, sharing an origin (mirrored)"),
                 {"driver: telling the driver to prefer mode 6 of 7",
                  "topology: the monitor prefers 2368x3168 after ?ms"},
                 kCloneGroupRebuilt}),
         1,
         1,
         true,
         portraitMirrorState(true)},
        {"an extended display",
         nullptr,
         [] {},
         enabledRequest(1584, 1184, false),
         true,
         joined({firstArranging("1584x1184 lodpi at 150%, as a separate display (backing "
                                "1584x1184)",
                                "0 of 6", "1584x1184", false),
                 {"topology: scaling 100% -> 150% (attempt 1 of 3)"},
                 heardArrival(kExtendedDesktop)}),
         1,
         0,
         true,
         kFirstExtendedState},
        {"a monitor Windows leaves off the desktop",
         nullptr,
         [] { sim::leaveMonitorTargetsOff(); },
         enabledRequest(1584, 1184, false),
         true,
         joined({opening("1584x1184 lodpi at 150%, as a separate display (backing 1584x1184)"),
                 {"driver: attaching the monitor, preferring mode 0 of 6",
                  "topology: the monitor prefers 1584x1184 after ?ms",
                  "topology: the virtual display is currently not on the desktop; it should be "
                  "a separate display - rebuilding because the arrangement is wrong",
                  "topology: desktop after arranging: " + kExtendedDesktop,
                  "topology: scaling 100% -> 150% (attempt 1 of 3)"}}),
         1,
         0,
         true,
         kFirstExtendedState},
        {"a monitor slow to prefer the new mode",
         &kFirstMirror,
         [] { sim::lagPreferredModes(5); },
         enabledRequest(1184, 1584),
         true,
         joined({kPortraitAfterFirstMirror,
                 {"driver: telling the driver to prefer mode 1 of 6",
                  "topology: the monitor still prefers 1584x1184 rather than 1184x1584 after ?ms; "
                  "carrying on, since the size is put right by measurement rather than by this"},
                 kCloneGroupRebuilt}),
         1,
         1,
         true,
         portraitMirrorState(false)},
        {"a scale that does not take",
         nullptr,
         [] { sim::fixMonitorScales(); },
         enabledRequest(1584, 1184, false, 125),
         true,
         joined({firstArranging("1584x1184 lodpi at 125%, as a separate display (backing "
                                "1584x1184)",
                                "0 of 6", "1584x1184", false),
                 {"topology: scaling 100% -> 125% (attempt 1 of 3)",
                  "topology: scaling 100% -> 125% (attempt 2 of 3)",
                  "topology: scaling 100% -> 125% (attempt 3 of 3)",
                  "topology: the scale did not reach 125%; it is 100%",
                  "the display is scaled 100% rather than the 125% that was asked for"},
                 heardArrival(kExtendedDesktop)}),
         1,
         0,
         true,
         [] {
             DisplayState s = kFirstMirrorState;
             s.mirror = false;
             s.scale = 100;
             return s;
         }()},
        {"the driver refuses the plug-in",
         nullptr,
         [] { sim::failNext("IddCxMonitorCreate", ERROR_GEN_FAILURE); },
         kFirstMirror,
         false,
         joined({opening(kAskedFirstMirror),
                 {"driver: attaching the monitor, preferring mode 0 of 6",
                  "virtual display ioctl 80002000 failed: 317",
                  "driver: FAILED to create the virtual display",
                  "cannot create the virtual display"}}),
         0,
         0,
         false,
         DisplayState{}},
        {"the driver refuses a new preference",
         &kFirstMirror,
         [] { sim::failNext("IddCxMonitorUpdateModes", ERROR_GEN_FAILURE); },
         enabledRequest(1184, 1584),
         false,
         joined({kPortraitAfterFirstMirror,
                 {"driver: telling the driver to prefer mode 1 of 6",
                  "virtual display ioctl 80002000 failed: 317",
                  "driver: FAILED to create the virtual display",
                  "cannot create the virtual display"}}),
         1,
         0,
         true,
         kFirstMirrorState},
        {"nothing attached after the plug-in",
         nullptr,
         [] { hideMonitorFromStatus(); },
         kFirstMirror,
         false,
         joined({opening(kAskedFirstMirror),
                 {"driver: attaching the monitor, preferring mode 0 of 6",
                  "driver: the driver reports nothing attached"},
                 heardArrival(kExtendedDesktop, false)}),
         1,
         0,
         true,
         DisplayState{}},
        {"the path never appears",
         nullptr,
         [] { sim::hideMonitorTargets(); },
         kFirstMirror,
         false,
         joined({opening(kAskedFirstMirror),
                 {"driver: attaching the monitor, preferring mode 0 of 6",
                  "the virtual display never appeared in the display configuration"}}),
         1,
         0,
         false,
         DisplayState{}},
        {"mirroring fails",
         nullptr,
         [] { sim::refuseMonitorClones(); },
         kFirstMirror,
         false,
         joined({opening(kAskedFirstMirror),
                 {"driver: attaching the monitor, preferring mode 0 of 6",
                  "topology: the monitor prefers 1584x1184 after ?ms",
                  "topology: the virtual display is currently a separate display; it should be "
                  "mirrored - rebuilding because the arrangement is wrong",
                  "SetDisplayConfig failed: 31",
                  "topology: FAILED to mirror onto the virtual display",
                  "topology: desktop after the failed arrangement: " + kExtendedDesktop,
                  "cannot mirror onto the virtual display"},
                 heardArrival("1 display", false)}),
         1,
         0,
         false,
         DisplayState{}},
    };
    return rows;
}

// The substitute and the watchdog.

constexpr char kMeasured[] = "measured while the lid was open";
constexpr char kRemembered[] = "remembered from an earlier run";
constexpr char kPreferred[] = "the panel's own preferred mode";
constexpr char kBuiltIn[] = "nothing known about this PC's screen, so the KV-4's own";

// A substitute is a separate display.
DisplayRequest substituteRequest(int width, int height, int scale)
{
    return enabledRequest(width, height, false, scale);
}

DisplayRequest fromTray(DisplayRequest request, uint64_t id)
{
    request.requestId = id;
    request.origin = "tray";
    return request;
}

const sim::Display* virtualOnMachine(const std::vector<sim::Display>& all)
{
    for (const sim::Display& display : all)
        if (display.adapterLuid != kGpuLuid)
            return &display;
    return nullptr;
}

std::u16string virtualDeviceName()
{
    const std::vector<sim::Display> all = sim::displays();
    const sim::Display* display = virtualOnMachine(all);
    return display != nullptr ? display->deviceName : std::u16string();
}

TEST(WinDisplayReconcile, EachRowReachesItsLinesDriverCallsAndState)
{
    for (const ReconcileRow& row : reconcileRows()) {
        SCOPED_TRACE(row.name);
        const std::u16string instanceId = startPolicyMachine({laptopPanel()});
        const UserDataFolder folder;
        WinDisplay policy{machineClock()};
        ASSERT_TRUE(policy.start());
        if (row.earlier != nullptr) {
            const LogCapture quiet;
            ASSERT_TRUE(policy.apply(*row.earlier));
            settleWatcher();
        }
        row.knobs();
        const LogCapture console;
        EXPECT_EQ(policy.apply(row.request), row.result);
        // The desktop's changes that the monitor's arrival and departure brought.
        settleWatcher();
        // The first request measures the PC's own desktop before it changes it.
        EXPECT_EQ(policyLines(console),
                  row.earlier != nullptr ? row.lines : joined({{kLaptopPanelLine}, row.lines}));
        const std::vector<sim::MonitorRecord> made = sim::monitorsOf(instanceId);
        ASSERT_EQ(made.size(), row.monitorsMade);
        if (!made.empty()) {
            EXPECT_EQ(made.back().modeUpdates, row.modeUpdates);
            EXPECT_EQ(!made.back().departed, row.present);
        }
        EXPECT_EQ(stateFields(policy.state()), stateFields(row.published));
        EXPECT_EQ(policy.state(), row.published);
        EXPECT_EQ(sim::lateDriverCalls(), 0u);
    }
}

const DisplayRequest kNoDisplay;

TEST_F(WinDisplayPolicy, FirstReconcileSavesThePrimaryScaleOnDisk)
{
    ASSERT_TRUE(policy.apply(kFirstMirror));
    const std::optional<std::string> record = folder.read(kScaleFile);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->starts_with("150\n"));
    EXPECT_TRUE(record->ends_with("\n\\\\?\\DISPLAY#SIM0000#256\n"));
}

TEST_F(WinDisplayPolicy, AskingForNoDisplayPutsTheMachineBackAndDeletesTheScaleFile)
{
    for (const DisplayRequest& asked :
         {enabledRequest(1584, 1184, true, 150, true), enabledRequest(1584, 1184, false)}) {
        SCOPED_TRACE(asked.mirror);
        const auto before = machinePlaces();
        ASSERT_TRUE(policy.apply(asked));
        ASSERT_NE(machinePlaces(), before);
        ASSERT_TRUE(policy.apply(kNoDisplay));
        EXPECT_EQ(machinePlaces(), before);
        EXPECT_FALSE(folder.read(kScaleFile).has_value());
        EXPECT_FALSE(monitorPresent());
        EXPECT_EQ(policy.state(), DisplayState{});
        EXPECT_EQ(policy.appliedRequest(), kNoDisplay);
    }
}

TEST_F(WinDisplayPolicy, AScaleThatWillNotGoBackLeavesTheFile)
{
    ASSERT_TRUE(policy.apply(kFirstMirror));
    // Another program scales the panel down and keeps it there.
    sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display& display) {
        display.dpi = 96;
        display.scaleTakes = false;
    });
    settleWatcher();
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_TRUE(folder.read(kScaleFile).has_value());
    EXPECT_EQ(sim::displays().at(0).dpi, 96u);
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());
}

TEST_F(WinDisplayPolicy, StopWithNothingOnTheDesktopOnlyPublishesTheResetState)
{
    folder.put(kScaleFile, "125\n1700000000\n\\\\?\\DISPLAY#SIM0000#256\n");
    const auto before = machinePlaces();
    const LogCapture quiet;
    policy.stop();
    EXPECT_FALSE(policy.isRunning());
    EXPECT_EQ(folder.read(kScaleFile), "125\n1700000000\n\\\\?\\DISPLAY#SIM0000#256\n");
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_TRUE(monitors().empty());
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_TRUE(quiet.lines(LogStream::error).empty());
}

TEST_F(WinDisplayPolicy, AskingForNoDisplayAfterAFailedArrangementPutsBackWhatWasSaved)
{
    const auto before = machinePlaces();
    sim::refuseMonitorClones();
    ASSERT_FALSE(policy.apply(kFirstMirror));
    ASSERT_TRUE(folder.read(kScaleFile).has_value());
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
    EXPECT_EQ(policy.state(), DisplayState{});
}

TEST_F(WinDisplayPolicy, AskingForNoDisplayAfterAFailedReconcileOfAShownDisplayTakesItAway)
{
    const auto before = machinePlaces();
    ASSERT_TRUE(policy.apply(kFirstMirror));
    sim::failNext("IddCxMonitorUpdateModes", ERROR_GEN_FAILURE);
    ASSERT_FALSE(policy.apply(enabledRequest(1184, 1584)));
    // A failed reconcile leaves the published state as it was.
    EXPECT_EQ(policy.state(), kFirstMirrorState);
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
    EXPECT_FALSE(monitorPresent());
}

// The driver took the monitor but its status then reports none: asking for no display still
// unplugs what the policy plugged in.
TEST_F(WinDisplayPolicy, AskingForNoDisplayUnplugsAMonitorTheDriverDidNotReport)
{
    hideMonitorFromStatus();
    ASSERT_FALSE(policy.apply(kFirstMirror));
    ASSERT_TRUE(monitorPresent());
    sim::setIoControlReplyHook(nullptr);
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_FALSE(monitorPresent());
    EXPECT_EQ(policy.state(), DisplayState{});
}

// A reconcile that failed before the display reached the desktop leaves nothing saved behind:
// not the scale record, nor a topology that a later cycle would put back over a monitor plugged
// in since.
TEST_F(WinDisplayPolicy, AnEarlyFailureLeavesNothingSavedForLater)
{
    sim::failNext("IddCxMonitorCreate", ERROR_GEN_FAILURE);
    ASSERT_FALSE(policy.apply(kFirstMirror));
    ASSERT_TRUE(folder.read(kScaleFile).has_value());
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_FALSE(folder.read(kScaleFile).has_value());

    sim::plugInDisplay(external(1920));
    settleWatcher();
    const auto withMonitor = machinePlaces();
    ASSERT_TRUE(policy.apply(enabledRequest(1584, 1184, false)));
    settleWatcher();
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_EQ(machinePlaces(), withMonitor);
}

TEST_F(WinDisplayPolicy, EachCycleSavesAfreshAndLeavesTheMachineAsFound)
{
    const auto first = machinePlaces();
    ASSERT_TRUE(policy.apply(kFirstMirror));
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_EQ(machinePlaces(), first);

    // The user puts the panel at 125 % in between: the next cycle saves and restores that.
    sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display& display) { display.dpi = 120; });
    settleWatcher();
    const auto second = machinePlaces();
    ASSERT_TRUE(policy.apply(enabledRequest(1584, 1184, false)));
    const std::optional<std::string> record = folder.read(kScaleFile);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->starts_with("125\n"));
    sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display& display) { display.dpi = 96; });
    settleWatcher();
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_EQ(machinePlaces(), second);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
    EXPECT_EQ(monitors().size(), 2u);
    EXPECT_FALSE(monitorPresent());
}

// The life of the policy.

TEST_F(WinDisplayPolicy, StopTearsTheDisplayDownBeforeTheControlHandleCloses)
{
    const auto before = machinePlaces();
    ASSERT_TRUE(policy.apply(kFirstMirror));
    // Whether the control handle is still open when the driver is told to unplug.
    std::vector<bool> openAtUnplug;
    sim::setIoControlReplyHook([&](DWORD code, std::span<std::byte>) {
        if (code != IOCTL_IDD_UNPLUG)
            return;
        bool open = false;
        for (const sim::OpenHandle& handle : sim::openHandles())
            open = open || handle.kind == "device file";
        openAtUnplug.push_back(open);
    });
    policy.stop();
    sim::setIoControlReplyHook(nullptr);
    EXPECT_EQ(openAtUnplug, std::vector<bool>{true});
    EXPECT_FALSE(policy.isRunning());
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
    EXPECT_TRUE(sim::openHandles().empty());
    EXPECT_TRUE(sim::openWindows().empty());

    // It starts again, with a window and a handle of its own.
    ASSERT_TRUE(policy.start());
    EXPECT_TRUE(policy.isRunning());
    EXPECT_TRUE(policy.apply(kFirstMirror));
}

// A restart of the driver's device (a repair, a driver update) removes the device the control
// handle was opened on and starts a new one under the same instance id; the old handle answers
// nothing any more.
TEST_F(WinDisplayPolicy, ADriverRestartedUnderItsHandleIsOpenedAgainAndTheDisplayComesBack)
{
    ASSERT_TRUE(policy.apply(kFirstMirror));
    ASSERT_TRUE(repairVirtualDisplay());
    settleWatcher();
    ASSERT_TRUE(policy.apply(enabledRequest(1584, 1184, false)));
    EXPECT_TRUE(policy.isRunning());
    EXPECT_TRUE(monitorPresent());
    const DisplayState state = policy.state();
    EXPECT_TRUE(state.enabled);
    EXPECT_FALSE(state.mirror);
    EXPECT_EQ(std::tuple(state.width, state.height), std::tuple(1584, 1184));
    const Lines lines = policyLines(console);
    EXPECT_EQ(std::ranges::count(lines, "driver: the driver's device went away under the control "
                                        "handle; opening it again"),
              1);
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) {
                  return line.starts_with("virtual display ioctl");
              }),
              1);

    // The handle now open is the one that owns the new monitor: stopping takes it away.
    policy.stop();
    EXPECT_FALSE(monitorPresent());
}

TEST_F(WinDisplayPolicy, StateChangedTellsEachNewStateOnceWhateverTheRequestsId)
{
    EXPECT_FALSE(policy.stateChanged());
    ASSERT_TRUE(policy.apply(fromTray(kFirstMirror, 1)));
    EXPECT_TRUE(policy.stateChanged());
    EXPECT_FALSE(policy.stateChanged());
    // The same display asked again under another id and origin reaches the same state.
    DisplayRequest again = fromTray(kFirstMirror, 2);
    again.origin = "orientation";
    ASSERT_TRUE(policy.apply(again));
    EXPECT_FALSE(policy.stateChanged());
    EXPECT_EQ(policy.state().requestId, 0u);
    EXPECT_TRUE(policy.state().settled);
    EXPECT_EQ(policy.appliedRequest(), again);
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_TRUE(policy.stateChanged());
    EXPECT_FALSE(policy.stateChanged());
}

TEST_F(WinDisplayPolicy, CaptureFollowsTheVirtualDisplayOnlyWhileItExtendsTheDesktop)
{
    const CaptureTarget primary;
    EXPECT_EQ(policy.captureTarget(), primary);
    ASSERT_TRUE(policy.apply(kFirstMirror));
    EXPECT_EQ(policy.captureTarget(), primary);
    ASSERT_TRUE(policy.apply(enabledRequest(1584, 1184, false)));
    const CaptureTarget extended = policy.captureTarget();
    EXPECT_FALSE(extended.primary);
    EXPECT_EQ(extended.index, 0);
    EXPECT_EQ(extended.device, WideString(virtualDeviceName()));
    EXPECT_FALSE(extended.device.empty());
    ASSERT_TRUE(policy.apply(kNoDisplay));
    EXPECT_EQ(policy.captureTarget(), primary);
}

TEST_F(WinDisplayPolicy, AnExtendedDisplayWithoutADeviceNameIsNotFollowed)
{
    // The arranged display never shows on the desktop's device list, so it has no name.
    sim::leaveMonitorTargetsOff();
    sim::failEvery("DisplayConfigGetDeviceInfo", ERROR_GEN_FAILURE);
    const LogCapture quiet;
    ASSERT_TRUE(policy.apply(enabledRequest(1584, 1184, false)));
    ASSERT_TRUE(policy.state().enabled);
    ASSERT_FALSE(policy.state().mirror);
    EXPECT_EQ(policy.captureTarget(), CaptureTarget{});
    EXPECT_TRUE(
        quiet.hasLine("the virtual display was arranged but has not appeared on the desktop"));
}

// The pauses between reads of the monitor's preferred mode are the handed clock's, and so is
// the time the line reports.
TEST(WinDisplayLife, TheWaitForThePreferredModeRunsOnTheHandedClock)
{
    const std::u16string instanceId = startPolicyMachine({laptopPanel()});
    const UserDataFolder folder;
    ManualClock passing(ManualClock::Pauses::Pass);
    WinDisplay policy{passing};
    ASSERT_TRUE(policy.start());
    sim::lagPreferredModes(2);
    const LogCapture console;
    EXPECT_TRUE(policy.apply(enabledRequest(1184, 1584, false)));
    settleWatcher();
    const std::vector<std::string> lines = console.lines(LogStream::error);
    EXPECT_EQ(std::ranges::count_if(lines,
                                    [](const std::string& line) {
                                        return line.ends_with(
                                            "the monitor prefers 1184x1584 after 200ms");
                                    }),
              1)
        << testing::PrintToString(lines);
    policy.stop();
}

TEST(WinDisplayLife, StopOnAPolicyNeverStartedOnlyClearsTheFlag)
{
    startPolicyMachine({laptopPanel()});
    const LogCapture console;
    WinDisplay policy{machineClock()};
    policy.stop();
    EXPECT_FALSE(policy.isRunning());
    EXPECT_TRUE(sim::openWindows().empty());
    EXPECT_TRUE(console.lines(LogStream::error).empty());
    EXPECT_EQ(policy.state(), DisplayState{});
}

struct StartFailureRow
{
    const char* name;
    std::function<void()> knobs;
    std::string line;
};

// A watcher that cannot watch ends at once: start and apply fail, the policy stays stopped with
// its thread joined, and nothing is left open.
TEST(WinDisplayLife, AWatcherThatCannotWatchFailsTheStart)
{
    const std::vector<StartFailureRow> rows = {
        {"the driver not installed", [] { sim::removeStartedDevice(sim::startedDevices().at(0)); },
         "virtual display driver is not installed"},
        {"no window class", [] { sim::failNext("RegisterClassW", ERROR_NOT_ENOUGH_MEMORY); }, ""},
        {"no window", [] { sim::failNext("CreateWindowExW", ERROR_NOT_ENOUGH_MEMORY); }, ""},
    };
    for (const StartFailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        startPolicyMachine({laptopPanel()});
        const UserDataFolder folder;
        row.knobs();
        const LogCapture console;
        WinDisplay policy{machineClock()};
        EXPECT_FALSE(policy.apply(kFirstMirror));
        EXPECT_FALSE(policy.isRunning());
        EXPECT_EQ(console.lines(LogStream::error),
                  row.line.empty() ? Lines{} : Lines{row.line});
        EXPECT_TRUE(sim::openWindows().empty());
        EXPECT_TRUE(sim::openHandles().empty());
        EXPECT_TRUE(sim::powerSettingRegistrations().empty());
        EXPECT_EQ(policy.state(), DisplayState{});
        // Nothing left to stop.
        policy.stop();
    }
}

TEST(WinDisplayLife, WithoutTheLidNotificationItStillStartsAndSaysSo)
{
    startPolicyMachine({laptopPanel()});
    const UserDataFolder folder;
    sim::failNext("RegisterPowerSettingNotification", ERROR_NOT_SUPPORTED);
    const LogCapture console;
    WinDisplay policy{machineClock()};
    ASSERT_TRUE(policy.start());
    EXPECT_EQ(policyLines(console),
              Lines{"lid: cannot watch the lid switch; a closed lid will only be noticed if it "
                    "takes the panel off the desktop"});
    EXPECT_TRUE(sim::powerSettingRegistrations().empty());
    EXPECT_TRUE(policy.apply(kFirstMirror));
}

TEST(WinDisplayLife, StartLoadsThePanelRecordAndPutsALeftoverScaleBack)
{
    startPolicyMachine({laptopPanel()});
    const UserDataFolder folder;
    folder.put(kPanelFile, "2256 1504 200\n");
    const int64_t now = int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
    // An earlier run left the panel at 150 % after putting it at 100 %.
    folder.put(kScaleFile, "100\n" + std::to_string(now) + "\n\\\\?\\DISPLAY#SIM0000#256\n");
    const LogCapture quiet;
    WinDisplay policy{machineClock()};
    ASSERT_TRUE(policy.start());
    EXPECT_EQ(sim::displays().at(0).dpi, 96u);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
    // The remembered mode stands in once the lid shuts over the panel alone.
    sim::shutLid(false);
    EXPECT_EQ(sim::notifyLidSwitch(0), std::vector<LRESULT>{TRUE});
    EXPECT_TRUE(quiet.hasLine("at 2256x1504 at 200% (measured while the lid was open)"));
    EXPECT_EQ(policy.appliedRequest(), substituteRequest(2256, 1504, 200));
}

const DisplayRequest kAsked = fromTray(enabledRequest(1280, 800, true, 125), 7);
const DisplayRequest kNothingAsked = fromTray(DisplayRequest{}, 9);

sim::Display panelPreferring(DWORD width, DWORD height)
{
    sim::Display display = laptopPanel();
    display.preferredWidth = width;
    display.preferredHeight = height;
    return display;
}

sim::Display panelOffTheDesktop()
{
    sim::Display display = laptopPanel();
    display.attached = false;
    display.primary = false;
    return display;
}

// The lid switch as the watcher hears it, answered as Windows expects.
void notifyLid(bool shut)
{
    EXPECT_EQ(sim::notifyLidSwitch(shut ? 0 : 1), std::vector<LRESULT>{TRUE});
}

struct SubstituteRow
{
    const char* name;
    std::vector<sim::Display> displays;
    bool lidShut;
    DisplayRequest latest;
    // panel-mode.txt before the start, which loads it, and after it.
    std::optional<std::string> fileAtStart;
    std::optional<std::string> fileLater;
    DisplayRequest effective;
    // Named by the stand-in's line; none for a request acted on as asked.
    const char* label;
};

// The request acted on, and for a substitute where its mode came from.
TEST(WinDisplaySubstitute, TheAppliedRequestFollowsTheDesktopLidAndSources)
{
    const std::vector<SubstituteRow> rows = {
        {"an asked display stands whatever the lid", {laptopPanel()}, true, kAsked,
         "1920 1200 125\n", std::nullopt, kAsked, nullptr},
        {"nothing asked and the lid open", {laptopPanel()}, false, kNothingAsked, std::nullopt,
         std::nullopt, kNothingAsked, nullptr},
        {"nothing asked, the lid shut and a monitor plugged in",
         {laptopPanel(), external(1920)}, true, kNothingAsked, std::nullopt, std::nullopt,
         kNothingAsked, nullptr},
        {"the lid shut on the panel alone: the record before the file", {laptopPanel()}, true,
         kNothingAsked, "1920 1200 125\n", "2256 1504 200\n", substituteRequest(1920, 1200, 125),
         kMeasured},
        {"nothing on the desktop with the lid open: the file", {panelOffTheDesktop()}, false,
         kNothingAsked, std::nullopt, "2256 1504 200\n", substituteRequest(2256, 1504, 200),
         kRemembered},
        {"a record without a scale stands in at 100%", {laptopPanel()}, true, kNothingAsked,
         "1920 1080 0\n", std::nullopt, substituteRequest(1920, 1080, 100), kMeasured},
        {"nothing remembered: the panel's preferred mode at 100%", {panelPreferring(2880, 1800)},
         true, kNothingAsked, std::nullopt, std::nullopt, substituteRequest(2880, 1800, 100),
         kPreferred},
        {"an unusable file falls through to the panel", {panelPreferring(2880, 1800)}, true,
         kNothingAsked, std::nullopt, "0 0 150\n", substituteRequest(2880, 1800, 100),
         kPreferred},
        {"no display at all and nothing known: the tablet's own mode", {}, false, kNothingAsked,
         std::nullopt, std::nullopt, substituteRequest(1584, 1184, 150), kBuiltIn},
    };
    for (const SubstituteRow& row : rows) {
        SCOPED_TRACE(row.name);
        startPolicyMachine(row.displays);
        const UserDataFolder folder;
        if (row.fileAtStart)
            folder.put(kPanelFile, *row.fileAtStart);
        WinDisplay policy{machineClock()};
        ASSERT_TRUE(policy.start());
        if (row.fileLater)
            folder.put(kPanelFile, *row.fileLater);
        const LogCapture console;
        if (row.lidShut) {
            sim::shutLid(false);
            notifyLid(true);
        }
        policy.apply(row.latest);
        EXPECT_EQ(policy.appliedRequest(), row.effective);
        EXPECT_EQ(policy.state().standin, row.label != nullptr);
        if (row.label == nullptr)
            continue;
        // The lid's review or the request itself names where the mode came from.
        const std::string from = std::string("% (") + row.label + ")";
        const Lines lines = policyLines(console);
        EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) {
            return line.starts_with("standin:") && line.ends_with(from);
        })) << testing::PrintToString(lines);
    }
}

TEST_F(WinDisplayPolicy, ADisabledRequestWithTheLidShutKeepsASubstituteUp)
{
    sim::shutLid(false);
    notifyLid(true);
    ASSERT_TRUE(policy.state().standin);
    // The tray asks for no display: the stand-in stays, and says so only once.
    const LogCapture console;
    EXPECT_TRUE(policy.apply(kNothingAsked));
    EXPECT_TRUE(policy.state().enabled);
    EXPECT_TRUE(policy.state().standin);
    EXPECT_TRUE(monitorPresent());
    for (const std::string& line : policyLines(console))
        EXPECT_FALSE(line.starts_with("standin:")) << line;
}

Lines firstLines(const LogCapture& console, size_t count)
{
    Lines lines = policyLines(console);
    lines.resize(std::min(lines.size(), count));
    return lines;
}

class WinDisplayStandIn : public WinDisplayPolicy
{
protected:
    // Another program touches the panel without changing it; the watcher measures it.
    void measure()
    {
        sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display&) {});
        settleWatcher();
    }
    // Shuts the lid on the panel, which stays on the desktop unless told otherwise.
    void shutLid(bool panelLeaves = false)
    {
        sim::shutLid(panelLeaves);
        notifyLid(true);
        settleWatcher();
    }
    void openLid()
    {
        sim::openLid();
        notifyLid(false);
        settleWatcher();
    }
    // The substitute at the fixture's panel mode, for a lid shut over the panel.
    void standIn(bool panelLeaves = false)
    {
        const LogCapture quiet;
        measure();
        shutLid(panelLeaves);
        ASSERT_TRUE(policy.state().standin);
    }
};

// Windows tells the watcher the lid's state as soon as it registers: a lid already shut over
// the panel alone brings the substitute without any change of the lid.
TEST(WinDisplayLid, ALidAlreadyShutWhenThePolicyStartsBringsTheSubstitute)
{
    startPolicyMachine({laptopPanel()});
    const UserDataFolder folder;
    folder.put(kPanelFile, kLaptopPanelFile);
    sim::shutLid(false);
    const LogCapture console;
    WinDisplay policy{machineClock()};
    ASSERT_TRUE(policy.start());
    settleWatcher();
    EXPECT_EQ(firstLines(console, 3),
              (Lines{"lid: the lid is shut; this PC has 1 display(s) on the desktop, 0 of them "
                     "plugged in",
                     "---: ---- standin ----",
                     "standin: the lid was shut, and this PC has no screen left while a client "
                     "is watching; putting a display of ours in its place at 1920x1080 at 150% "
                     "(measured while the lid was open)"}));
    EXPECT_TRUE(policy.state().standin);
    EXPECT_EQ(policy.appliedRequest(), substituteRequest(1920, 1080, 150));
    policy.stop();
    EXPECT_EQ(policy.state(), DisplayState{});
}

TEST_F(WinDisplayStandIn, AShutLidBringsTheSubstituteAndOpeningItTakesItAway)
{
    const auto before = machinePlaces();
    {
        const LogCapture measuring;
        measure();
        EXPECT_EQ(policyLines(measuring), (Lines{"display: the desktop changed, and it was not us",
                                                 "display: desktop as found: 1 display",
                                                 kLaptopPanelLine}));
    }
    {
        const LogCapture console;
        shutLid();
        EXPECT_EQ(firstLines(console, 4),
                  (Lines{"lid: the lid is shut; this PC has 1 display(s) on the desktop, 0 of "
                         "them plugged in",
                         "---: ---- standin ----",
                         "standin: the lid was shut, and this PC has no screen left while a "
                         "client is watching; putting a display of ours in its place at "
                         "1920x1080 at 150% (measured while the lid was open)",
                         "---: ---- reconcile ----"}));
    }
    DisplayState standing = policy.state();
    EXPECT_TRUE(standing.enabled);
    EXPECT_TRUE(standing.standin);
    EXPECT_FALSE(standing.mirror);
    EXPECT_EQ(std::tuple(standing.width, standing.height, standing.scale),
              std::tuple(1920, 1080, 150));
    EXPECT_EQ(policy.appliedRequest(), substituteRequest(1920, 1080, 150));
    EXPECT_TRUE(monitorPresent());
    const std::vector<sim::Display> all = sim::displays();
    const sim::Display* shown = virtualOnMachine(all);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->attached);
    EXPECT_EQ(shown->x, 1920); // beside the panel, not over it
    // A substitute is not the user's own topology: nothing is saved to be put back.
    EXPECT_FALSE(folder.read(kScaleFile).has_value());

    {
        const LogCapture console;
        openLid();
        EXPECT_EQ(policyLines(console),
                  (Lines{"lid: the lid is open; this PC has 1 display(s) on the desktop, 0 of "
                         "them plugged in",
                         "---: ---- standin ----",
                         "standin: the lid was opened, and this PC has a screen of its own "
                         "again; taking the stand-in away and leaving the desktop to it"}));
    }
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_EQ(folder.read(kPanelFile), kLaptopPanelFile);
}

TEST_F(WinDisplayStandIn, ALidNotificationThatIsShortOrRepeatsTheStateIsAnsweredAndIgnored)
{
    measure();
    sim::shutLid(false);
    const LogCapture console;
    // The lid is known to be open: saying so again changes nothing.
    notifyLid(false);
    // Three bytes of the value are not enough to tell.
    sim::shortenPowerSettingData(3);
    notifyLid(true);
    EXPECT_TRUE(policyLines(console).empty());
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_TRUE(monitors().empty());
}

TEST_F(WinDisplayStandIn, APanelThatLeavesTheDesktopWithTheLidIsStoodInFor)
{
    const auto before = machinePlaces();
    standIn(true);
    EXPECT_FALSE(sim::displays().at(0).attached);
    EXPECT_EQ(policy.state().width, 1920);

    openLid();
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());
    EXPECT_EQ(machinePlaces(), before);
}

TEST_F(WinDisplayStandIn, ALidShutWithAMonitorPluggedInChangesNothing)
{
    sim::plugInDisplay(external(0));
    settleWatcher();
    const auto before = machinePlaces();
    const LogCapture console;
    shutLid();
    EXPECT_EQ(policyLines(console),
              Lines{"lid: the lid is shut; this PC has 2 display(s) on the desktop, 1 of them "
                    "plugged in"});
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_TRUE(monitors().empty());
    EXPECT_EQ(machinePlaces(), before);
}

TEST_F(WinDisplayStandIn, PluggingAMonitorInAndOutTakesTheSubstituteAwayAndBack)
{
    standIn();
    {
        const LogCapture console;
        sim::plugInDisplay(external(0));
        settleWatcher();
        const Lines lines = policyLines(console);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.at(0), "display: the desktop changed, and it was not us");
        EXPECT_EQ(lines.at(3),
                  "standin: the desktop changed, and this PC has a screen of its own again; "
                  "taking the stand-in away and leaving the desktop to it");
    }
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());
    {
        const LogCapture console;
        sim::unplugDisplay(u"\\\\.\\DISPLAY2");
        settleWatcher();
        const Lines lines = policyLines(console);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.at(3),
                  "standin: the desktop changed, and this PC has no screen left while a client "
                  "is watching; putting a display of ours in its place at 1920x1080 at 150% "
                  "(measured while the lid was open)");
    }
    EXPECT_TRUE(policy.state().standin);
    EXPECT_TRUE(monitorPresent());
}

// The tray asks for a display while the substitute stands in for the panel: what goes back at
// the end is the desktop from before the substitute, not the substitute's own, and the scale
// record is the panel's when it was on that desktop.
TEST_F(WinDisplayStandIn, ARequestWhileTheSubstituteStandsPutsBackTheDesktopFromBeforeIt)
{
    const auto before = machinePlaces();
    for (const bool panelLeaves : {true, false}) {
        SCOPED_TRACE(panelLeaves);
        standIn(panelLeaves);
        ASSERT_EQ(virtualOnMachine(sim::displays())->primary, panelLeaves);
        const LogCapture console;
        ASSERT_TRUE(policy.apply(fromTray(enabledRequest(1584, 1184, false), 3)));
        settleWatcher();
        EXPECT_FALSE(policy.state().standin);
        // The panel's scale, when the panel was on the desktop the substitute came to.
        EXPECT_EQ(folder.read(kScaleFile).value_or("").substr(0, 4), panelLeaves ? "" : "150\n");
        openLid();
        ASSERT_TRUE(policy.apply(kNothingAsked));
        settleWatcher();
        EXPECT_EQ(machinePlaces(), before);
        EXPECT_FALSE(folder.read(kScaleFile).has_value());
        EXPECT_FALSE(monitorPresent());
        for (const std::string& line : console.lines(LogStream::error)) {
            EXPECT_EQ(line.find("restoring saved topology failed"), std::string::npos) << line;
            EXPECT_EQ(line.find("per-monitor scaling is unavailable"), std::string::npos)
                << line;
        }
    }
}

// A substitute that could not be put up is not taken for one that stands: the next event after
// a pause tries again, so the PC does not stay without a screen.
TEST_F(WinDisplayStandIn, AFailedSubstituteIsTriedAgainOnALaterEvent)
{
    measure();
    sim::failNext("IddCxMonitorCreate", ERROR_GEN_FAILURE);
    const LogCapture quiet;
    shutLid();
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_EQ(policy.appliedRequest(), DisplayRequest{});
    EXPECT_FALSE(monitorPresent());

    // Right after the failure an event leaves it be, so that a driver that keeps failing is
    // not asked at every change of the desktop.
    EXPECT_EQ(sim::broadcastPowerEvent(PBT_APMRESUMEAUTOMATIC), std::vector<LRESULT>{TRUE});
    settleWatcher();
    EXPECT_EQ(policy.state(), DisplayState{});

    Sleep(5001);
    EXPECT_EQ(sim::broadcastPowerEvent(PBT_APMRESUMEAUTOMATIC), std::vector<LRESULT>{TRUE});
    settleWatcher();
    EXPECT_TRUE(policy.state().standin);
    EXPECT_EQ(policy.appliedRequest(), substituteRequest(1920, 1080, 150));
    EXPECT_TRUE(monitorPresent());
}

// A substitute that failed after the plug-in leaves no monitor plugged in until the next try.
TEST_F(WinDisplayStandIn, AFailedSubstituteLeavesNothingPluggedIn)
{
    measure();
    hideMonitorFromStatus();
    const LogCapture quiet;
    shutLid();
    sim::setIoControlReplyHook(nullptr);
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_EQ(monitors().size(), 1u);
    EXPECT_FALSE(monitorPresent());
}

struct ResumeRow
{
    const char* name;
    WPARAM event;
    bool reviews;
};

// The PC woke up, with nothing left on its desktop: each resume event reviews the substitute;
// another power event is only answered.
TEST(WinDisplayResume, EachResumeEventReviewsTheSubstitute)
{
    const std::vector<ResumeRow> rows = {
        {"resumed by the user", PBT_APMRESUMESUSPEND, true},
        {"resumed on its own", PBT_APMRESUMEAUTOMATIC, true},
        {"the power status changed", 10, false},
    };
    for (const ResumeRow& row : rows) {
        SCOPED_TRACE(row.name);
        startPolicyMachine({panelOffTheDesktop()});
        const UserDataFolder folder;
        WinDisplay policy{machineClock()};
        ASSERT_TRUE(policy.start());
        const LogCapture console;
        EXPECT_EQ(sim::broadcastPowerEvent(row.event), std::vector<LRESULT>{TRUE});
        const Lines lines = firstLines(console, 2);
        EXPECT_EQ(lines.empty(), !row.reviews);
        if (row.reviews) {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines.at(1),
                      "standin: this PC woke up, and this PC has no screen left while a client "
                      "is watching; putting a display of ours in its place at 1920x1080 at 100% "
                      "(the panel's own preferred mode)");
        }
        EXPECT_EQ(policy.state().standin, row.reviews);
        settleWatcher();
        // Woken again with nothing changed: nothing to do.
        const LogCapture again;
        EXPECT_EQ(sim::broadcastPowerEvent(row.event), std::vector<LRESULT>{TRUE});
        EXPECT_TRUE(policyLines(again).empty());
    }
}

TEST_F(WinDisplayStandIn, MeasuringWritesTheFileOnlyForANewSizeOrScale)
{
    const std::u16string panelName = u"\\\\.\\DISPLAY1";
    // The panel lines of the watcher's measurement after another program's change.
    auto measuredAfter = [&](const std::function<void(sim::Display&)>& change) {
        const LogCapture console;
        sim::changeDisplay(panelName, change);
        settleWatcher();
        Lines panelLines;
        for (const std::string& line : policyLines(console))
            if (line.starts_with("panel:"))
                panelLines.push_back(line);
        return panelLines;
    };
    EXPECT_EQ(measuredAfter([](sim::Display&) {}), Lines{kLaptopPanelLine});
    EXPECT_EQ(folder.read(kPanelFile), kLaptopPanelFile);
    EXPECT_TRUE(measuredAfter([](sim::Display&) {}).empty());

    // Another monitor path alone is no new mode.
    EXPECT_TRUE(
        measuredAfter([](sim::Display& d) { d.monitorDevicePath = u"\\\\?\\DISPLAY#OTHER"; })
            .empty());
    EXPECT_EQ(folder.read(kPanelFile), kLaptopPanelFile);

    EXPECT_EQ(measuredAfter([](sim::Display& d) { d.dpi = 120; }),
              Lines{"panel: this PC's own desktop is 1920x1080 at 125%; that is what a display "
                    "of ours would stand in at if the lid took it away"});
    EXPECT_EQ(folder.read(kPanelFile), "1920 1080 125\n\\\\?\\DISPLAY#OTHER\n");

    EXPECT_EQ(measuredAfter([](sim::Display& d) {
                  d.width = 2560;
                  d.height = 1600;
              }).size(),
              1u);
    EXPECT_EQ(folder.read(kPanelFile), "2560 1600 125\n\\\\?\\DISPLAY#OTHER\n");
}

TEST_F(WinDisplayStandIn, MeasuringWaitsForThePCsOwnDesktop)
{
    const LogCapture console;
    // The lid shut over the panel alone: what shows is not the PC's own screen to look at.
    shutLid();
    ASSERT_TRUE(policy.state().standin);
    // Nor while the substitute is up, whatever changes on the panel.
    sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display& d) { d.dpi = 120; });
    settleWatcher();
    EXPECT_FALSE(folder.read(kPanelFile).has_value());
    openLid();
    EXPECT_FALSE(folder.read(kPanelFile).has_value());
    // The PC's own desktop again: the next change measures it.
    sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display&) {});
    settleWatcher();
    EXPECT_EQ(folder.read(kPanelFile), "1920 1080 125\n\\\\?\\DISPLAY#SIM0000#256\n");
}

// The watchdog.

// The lines that say what the watchdog decided.
Lines watchdogLines(const LogCapture& console)
{
    Lines decided;
    for (const std::string& line : policyLines(console))
        if (line.starts_with("display: putting it back") ||
            line.starts_with("display: STANDING DOWN") ||
            line.starts_with("the virtual display was removed") ||
            line.starts_with("display: the virtual display is still"))
            decided.push_back(line);
    return decided;
}

Lines puttingBack(const std::string& reason, int count)
{
    return {"display: putting it back: " + reason + " (correction " + std::to_string(count) +
                " of 3)",
            "the virtual display was removed from the desktop; restoring it"};
}

void moveOutOfTheCloneGroup()
{
    sim::changeDisplay(virtualDeviceName(), [](sim::Display& d) { d.x = 1920; });
}

const std::string kMovedOut = "it is a separate display rather than mirrored";

TEST_F(WinDisplayStandIn, TheWatchdogPutsBackThreeTimesThenStandsDownUntilAQuietSpell)
{
    ASSERT_TRUE(policy.apply(kFirstMirror));
    settleWatcher();
    // Real time, so that three corrections fall within 5 s of the machine's clock.
    sim::setClockFactor(1.0);
    for (int correction = 1; correction <= 3; ++correction) {
        SCOPED_TRACE(correction);
        const LogCapture console;
        moveOutOfTheCloneGroup();
        settleWatcher();
        EXPECT_EQ(watchdogLines(console), puttingBack(kMovedOut, correction));
        EXPECT_TRUE(policy.state().mirror);
        EXPECT_EQ(virtualOnMachine(sim::displays())->x, 0);
    }
    {
        const LogCapture console;
        moveOutOfTheCloneGroup();
        settleWatcher();
        EXPECT_EQ(watchdogLines(console),
                  Lines{"display: STANDING DOWN: it is a separate display rather than mirrored, "
                        "but it has been put back 3 times already and keeps changing. Something "
                        "else is rearranging the desktop; leaving it alone."});
    }
    EXPECT_EQ(virtualOnMachine(sim::displays())->x, 1920);

    sim::setClockFactor(kPolicyClockFactor);
    Sleep(5001);
    const LogCapture console;
    moveOutOfTheCloneGroup();
    settleWatcher();
    EXPECT_EQ(watchdogLines(console), puttingBack(kMovedOut, 1));
    EXPECT_EQ(virtualOnMachine(sim::displays())->x, 0);
}

struct WatchdogRow
{
    const char* name;
    DisplayRequest asked;
    // What happens to the virtual display.
    std::function<void(sim::Display&)> change;
    Lines decided;
};

TEST(WinDisplayWatchdog, EachReasonInItsOrder)
{
    const std::vector<WatchdogRow> rows = {
        {"off the desktop, which also leaves it unmirrored", kFirstMirror,
         [](sim::Display& d) {
             d.attached = false;
             d.x = 1920;
         },
         puttingBack("it is no longer on the desktop", 1)},
        {"out of its clone group and resized", kFirstMirror,
         [](sim::Display& d) {
             d.x = 1920;
             d.width = 1280;
         },
         puttingBack(kMovedOut, 1)},
        {"a separate display moved into a clone group", enabledRequest(1584, 1184, false),
         [](sim::Display& d) { d.x = 0; },
         puttingBack("it is mirrored rather than a separate display", 1)},
        {"resized", kFirstMirror,
         [](sim::Display& d) {
             d.width = 1280;
             d.height = 800;
         },
         puttingBack("it is 1280x800 rather than 1584x1184", 1)},
        {"as asked", kFirstMirror, [](sim::Display&) {},
         Lines{"display: the virtual display is still as asked; nothing to put right"}},
    };
    for (const WatchdogRow& row : rows) {
        SCOPED_TRACE(row.name);
        startPolicyMachine({laptopPanel()});
        const UserDataFolder folder;
        WinDisplay policy{machineClock()};
        ASSERT_TRUE(policy.apply(row.asked));
        settleWatcher();
        const LogCapture console;
        sim::changeDisplay(virtualDeviceName(), row.change);
        settleWatcher();
        EXPECT_EQ(watchdogLines(console), row.decided);
        EXPECT_EQ(policy.state().mirror, row.asked.mirror);
        EXPECT_EQ(policy.state().width, 1584);
        EXPECT_TRUE(isPathActive(DisplayPath{virtualOnMachine(sim::displays())->adapterLuid,
                                             kMonitorTarget, 0, {}}));
    }
}

TEST_F(WinDisplayStandIn, ADesktopChangeWhileTheDisplayIsOffOnlyMeasuresAndReviews)
{
    const auto before = machinePlaces();
    const LogCapture console;
    measure();
    EXPECT_EQ(policyLines(console), (Lines{"display: the desktop changed, and it was not us",
                                           "display: desktop as found: 1 display",
                                           kLaptopPanelLine}));
    EXPECT_TRUE(monitors().empty());
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_EQ(policy.state(), DisplayState{});
}

TEST_F(WinDisplayStandIn, AFailedCorrectionPublishesTheResetState)
{
    ASSERT_TRUE(policy.apply(kFirstMirror));
    settleWatcher();
    sim::refuseMonitorClones();
    const LogCapture console;
    moveOutOfTheCloneGroup();
    settleWatcher();
    EXPECT_EQ(watchdogLines(console), puttingBack(kMovedOut, 1));
    EXPECT_EQ(policy.state(), DisplayState{});
}

// The desktop's changes that the policy makes itself: heard inside its own calls, the busy flag
// keeps them from being acted on; heard after them, the watchdog finds the display as asked.
TEST(WinDisplayOwnChanges, AreIgnoredInsideTheCallAndFoundAsAskedAfterIt)
{
    for (const sim::DisplayChangeDelivery delivery :
         {sim::DisplayChangeDelivery::InsideTheCall, sim::DisplayChangeDelivery::AfterTheCall}) {
        const bool after = delivery == sim::DisplayChangeDelivery::AfterTheCall;
        SCOPED_TRACE(after ? "after" : "inside");
        startPolicyMachine({laptopPanel()});
        sim::deliverDisplayChanges(delivery);
        // Windows' own change when the monitor comes is not the policy's.
        sim::leaveMonitorTargetsOff();
        const UserDataFolder folder;
        WinDisplay policy{machineClock()};
        const LogCapture console;
        ASSERT_TRUE(policy.apply(kFirstMirror));
        settleWatcher();
        const Lines lines = policyLines(console);
        const auto heard = std::count(lines.begin(), lines.end(),
                                      "display: the desktop changed, and it was not us");
        if (after)
            EXPECT_GT(heard, 0);
        else
            EXPECT_EQ(heard, 0);
        EXPECT_EQ(watchdogLines(console),
                  Lines(size_t(heard), "display: the virtual display is still as asked; "
                                       "nothing to put right"));
        EXPECT_EQ(policy.state(), kFirstMirrorState);
    }
}

// The hand-off between the caller and a watcher that is slow to answer.

class WinDisplayHandOff : public WinDisplayPolicy
{
protected:
    void SetUp() override
    {
        WinDisplayPolicy::SetUp();
        // The watcher's plug-in waits in the driver until the test lets it go.
        sim::setDriverCallLimit(std::chrono::minutes(2));
        sim::pauseNextCall("IddCxMonitorCreate");
    }
    void TearDown() override
    {
        sim::resumePausedCall();
        WinDisplayPolicy::TearDown();
    }
};

TEST_F(WinDisplayHandOff, AHeldReconcileTimesTheCallerOutAndOnlyTheNewestFollows)
{
    const LogCapture console;
    EXPECT_FALSE(policy.apply(kFirstMirror));
    EXPECT_TRUE(console.hasLine("virtual display did not respond within 15000ms"));
    ASSERT_TRUE(sim::waitUntilPaused(std::chrono::seconds(60)));
    // Asked twice more while the watcher still works: both return at once.
    EXPECT_TRUE(policy.apply(enabledRequest(1280, 800)));
    const DisplayRequest newest = enabledRequest(1184, 1584, false);
    EXPECT_TRUE(policy.apply(newest));
    EXPECT_FALSE(policy.stateChanged());

    sim::resumePausedCall();
    ASSERT_TRUE(waitUntil([&] { return policy.stateChanged(); }, 60000));
    settleWatcher();
    Lines asked;
    for (const std::string& line : policyLines(console))
        if (line.starts_with("display: asked for"))
            asked.push_back(line);
    EXPECT_EQ(asked,
              (Lines{"display: asked for " + kAskedFirstMirror,
                     "display: asked for 1184x1584 lodpi at 150%, as a separate display (backing "
                     "1184x1584)"}));
    EXPECT_EQ(policy.appliedRequest(), newest);
    EXPECT_EQ(std::tuple(policy.state().width, policy.state().height, policy.state().mirror),
              std::tuple(1184, 1584, false));
    // Done with the newest, the watcher answers the next request in time again.
    EXPECT_TRUE(policy.apply(kFirstMirror));
    EXPECT_TRUE(policy.state().mirror);
}

TEST_F(WinDisplayHandOff, AWatcherThatEndsWakesItsWaitingCallerWithFalse)
{
    // Real time, so that the caller's 15 s do not run out before the watcher ends.
    sim::setClockFactor(1.0);
    // The watcher is held in a substitute's plug-in, which the lid shut brought.
    std::thread lid([] {
        sim::shutLid(false);
        notifyLid(true);
    });
    ASSERT_TRUE(sim::waitUntilPaused(std::chrono::seconds(60)));
    // Something closes the watcher's window before the caller's request comes.
    ASSERT_TRUE(PostMessageW(watcherWindow(), WM_CLOSE, 0, 0));
    std::thread release([] {
        // Once the caller's request waits behind the close.
        waitUntil([] { return sim::queuedMessages(watcherThread()) == 2; }, 60000);
        sim::resumePausedCall();
    });
    EXPECT_FALSE(policy.apply(kFirstMirror));
    release.join();
    lid.join();
    // Until stopped, a request finds the watcher gone and posts nothing anywhere.
    EXPECT_TRUE(policy.isRunning());
    EXPECT_FALSE(policy.apply(kFirstMirror));
    MSG stray;
    EXPECT_FALSE(PeekMessageW(&stray, nullptr, 0, 0, PM_NOREMOVE));
    policy.stop();
    EXPECT_FALSE(policy.isRunning());
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());
}

} // namespace
} // namespace Vonari
