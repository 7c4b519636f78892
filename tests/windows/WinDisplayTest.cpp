#include "windows/WinDisplay.h"

#include "Driver.h"
#include "base/MutexLock.h"
#include "support/LogCapture.h"
#include "windows/DisplayMachines.h"
#include "windows/UserDataFolder.h"

#include <ntstatus.h>
#include <sim/DisplayConfig.h>
#include <sim/DriverHost.h>
#include <sim/Lid.h>
#include <sim/Machine.h>
#include <sim/MonitorTargets.h>
#include <sim/Monitors.h>
#include <sim/SwapChains.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <tuple>
#include <vector>

// The virtual display's reconcile and teardown, its substitute and its desktop watchdog against
// the real driver, hosted by the simulated machine, whose display configuration gains the
// driver's monitor as a target when it is plugged in. The machine is a laptop whose panel is at
// 150 %. The watcher thread is not here: the tests call the policy's steps as it would, on their
// own thread.

namespace Vonari {

// What the watcher would have set by the time it calls the policy: the lid from its power
// notification, the latest request from the caller, the panel record from the start.
class WinDisplayProbe
{
public:
    explicit WinDisplayProbe(WinDisplay& policy) : policy_(policy) {}

    void setLidShut(bool shut) { policy_.lidShut_ = shut; }
    void setLatestRequest(const DisplayRequest& request)
    {
        MutexLock lock(policy_.mutex_);
        policy_.latestRequest_ = request;
    }
    void setPanel(const PanelMode& panel) { policy_.panel_ = panel; }
    void setBusy(bool busy) { policy_.busy_ = busy; }
    DisplayRequest applied() { return policy_.appliedRequest(); }

private:
    WinDisplay& policy_;
};

namespace {

// Fast enough that the 5-second waits for a path that never appears cost little.
constexpr double kPolicyClockFactor = 100.0;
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

// A fresh machine with these displays and the driver's device started; its instance id.
std::u16string startPolicyMachine(const std::vector<sim::Display>& displays)
{
    sim::reset();
    sim::setClockFactor(kPolicyClockFactor);
    sim::holdSwapChains();
    for (const sim::Display& display : displays)
        sim::addDisplay(display);
    const sim::StartedDevice started = sim::startDevice(DriverEntry);
    EXPECT_EQ(started.status, STATUS_SUCCESS);
    return started.instanceId;
}

class WinDisplayPolicy : public testing::Test
{
protected:
    void SetUp() override
    {
        instanceId = startPolicyMachine({laptopPanel()});
        ASSERT_TRUE(policy.openControl());
    }

    void TearDown() override { EXPECT_EQ(sim::lateDriverCalls(), 0u); }

    std::vector<sim::MonitorRecord> monitors() const { return sim::monitorsOf(instanceId); }
    bool monitorPresent() const
    {
        const std::vector<sim::MonitorRecord> all = monitors();
        return !all.empty() && !all.back().departed;
    }

    std::u16string instanceId;
    UserDataFolder folder;
    const LogCapture console;
    WinDisplay policy;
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

// A reconcile that plugs the monitor in and puts it on the desktop for the first time.
Lines firstArranging(const std::string& askedFor, const std::string& modeOfModes,
                     const std::string& backing, bool mirror)
{
    return joined({opening(askedFor),
                   {"driver: attaching the monitor, preferring mode " + modeOfModes,
                    "topology: the monitor prefers " + backing + " after ?ms",
                    std::string("topology: the virtual display is currently not on the desktop; "
                                "it should be ") +
                        (mirror ? "mirrored" : "a separate display") +
                        " - rebuilding because the arrangement is wrong",
                    std::string("topology: desktop after arranging: 2 displays, ") +
                        (mirror ? "sharing an origin (mirrored)" : "extended")}});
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
            {"topology: setting the mode to 1584x1184, attempt 1 of 4 (it is 1920x1080 now)",
             "topology: scaling 100% -> 150% (attempt 1 of 3)"}});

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
                 {"topology: setting the mode to 1280x800, attempt 1 of 4 (it is 1920x1080 now)",
                  "topology: scaling 100% -> 150% (attempt 1 of 3)", kNotAllowed150,
                  "topology: scaling 125% -> 150% (attempt 2 of 3)", kNotAllowed150,
                  "topology: scaling 125% -> 150% (attempt 3 of 3)", kNotAllowed150,
                  "topology: the scale did not reach 150%; it is 125%",
                  "the display is scaled 125% rather than the 150% that was asked for"}}),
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
         firstArranging("1584x1184 lodpi at 90%, as a separate display (backing 1584x1184)",
                        "0 of 6", "1584x1184", false),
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
                 {"topology: scaling 100% -> 500% (attempt 1 of 3)"}}),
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
                 {"topology: setting the mode to 3168x2368, attempt 1 of 4 (it is 1920x1080 now)",
                  "topology: scaling 100% -> 150% (attempt 1 of 3)"}}),
         1,
         0,
         true,
         [] {
             DisplayState s = kFirstMirrorState;
             s.hidpi = true;
             return s;
         }()},
        {"an extended display",
         nullptr,
         [] {},
         enabledRequest(1584, 1184, false),
         true,
         joined({firstArranging("1584x1184 lodpi at 150%, as a separate display (backing "
                                "1584x1184)",
                                "0 of 6", "1584x1184", false),
                 {"topology: scaling 100% -> 150% (attempt 1 of 3)"}}),
         1,
         0,
         true,
         [] {
             DisplayState s = kFirstMirrorState;
             s.mirror = false;
             return s;
         }()},
        {"a monitor slow to prefer the new mode",
         &kFirstMirror,
         [] { sim::lagPreferredModes(5); },
         enabledRequest(1184, 1584),
         true,
         joined({kPortraitAfterFirstMirror,
                 {"driver: telling the driver to prefer mode 1 of 6",
                  "topology: the monitor still prefers 1584x1184 rather than 1184x1584 after ?ms; "
                  "carrying on, since the size is put right by measurement rather than by this",
                  "topology: the virtual display is currently mirrored; it should be mirrored - "
                  "rebuilding because the clone group is the wrong size",
                  "topology: desktop after arranging: 2 displays, sharing an origin (mirrored)",
                  "topology: setting the mode to 1184x1584, attempt 1 of 4 (it is 1920x1080 "
                  "now)"}}),
         1,
         1,
         true,
         [] {
             DisplayState s = kFirstMirrorState;
             s.width = 1184;
             s.height = 1584;
             return s;
         }()},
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
                  "the display is scaled 100% rather than the 125% that was asked for"}}),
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
                  "driver: the driver reports nothing attached"}}),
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
                  "topology: the virtual display is currently not on the desktop; it should be "
                  "mirrored - rebuilding because the arrangement is wrong",
                  "SetDisplayConfig failed: 31",
          "topology: FAILED to mirror onto the virtual display",
                  "topology: desktop after the failed arrangement: 1 display",
                  "cannot mirror onto the virtual display"}}),
         1,
         0,
         false,
         DisplayState{}},
    };
    return rows;
}

TEST(WinDisplayReconcile, EachRowReachesItsLinesDriverCallsAndState)
{
    for (const ReconcileRow& row : reconcileRows()) {
        SCOPED_TRACE(row.name);
        const std::u16string instanceId = startPolicyMachine({laptopPanel()});
        const UserDataFolder folder;
        WinDisplay policy;
        ASSERT_TRUE(policy.openControl());
        if (row.earlier != nullptr) {
            const LogCapture quiet;
            ASSERT_TRUE(policy.reconcile(*row.earlier));
        }
        row.knobs();
        const LogCapture console;
        EXPECT_EQ(policy.reconcile(row.request), row.result);
        EXPECT_EQ(policyLines(console), row.lines);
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

TEST_F(WinDisplayPolicy, FirstReconcileSavesThePrimaryScaleOnDisk)
{
    ASSERT_TRUE(policy.reconcile(kFirstMirror));
    const std::optional<std::string> record = folder.read(kScaleFile);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->starts_with("150\n"));
    EXPECT_TRUE(record->ends_with("\n\\\\?\\DISPLAY#SIM0000#256\n"));
}

TEST_F(WinDisplayPolicy, TeardownPutsTheMachineBackAndDeletesTheScaleFile)
{
    const auto before = machinePlaces();
    ASSERT_TRUE(policy.reconcile(enabledRequest(1584, 1184, true, 150, true)));
    ASSERT_NE(machinePlaces(), before);
    ASSERT_TRUE(policy.teardown());
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
    EXPECT_FALSE(monitorPresent());
    EXPECT_EQ(policy.state(), DisplayState{});
}

TEST_F(WinDisplayPolicy, TeardownPutsAnExtendedDisplaysMachineBack)
{
    const auto before = machinePlaces();
    ASSERT_TRUE(policy.reconcile(enabledRequest(1584, 1184, false)));
    ASSERT_TRUE(policy.teardown());
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
}

TEST_F(WinDisplayPolicy, AScaleThatWillNotGoBackLeavesTheFile)
{
    ASSERT_TRUE(policy.reconcile(kFirstMirror));
    // Another program scales the panel down and keeps it there.
    sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display& display) {
        display.dpi = 96;
        display.scaleTakes = false;
    });
    ASSERT_TRUE(policy.teardown());
    EXPECT_TRUE(folder.read(kScaleFile).has_value());
    EXPECT_EQ(sim::displays().at(0).dpi, 96u);
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());
}

TEST_F(WinDisplayPolicy, TeardownWithNothingOnTheDesktopOnlyPublishesTheResetState)
{
    folder.put(kScaleFile, "125\n1700000000\n\\\\?\\DISPLAY#SIM0000#256\n");
    const auto before = machinePlaces();
    const LogCapture quiet;
    ASSERT_TRUE(policy.teardown());
    EXPECT_EQ(folder.read(kScaleFile), "125\n1700000000\n\\\\?\\DISPLAY#SIM0000#256\n");
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_TRUE(monitors().empty());
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_TRUE(quiet.lines(LogStream::error).empty());
}

TEST_F(WinDisplayPolicy, TeardownAfterAFailedArrangementPutsBackWhatWasSaved)
{
    const auto before = machinePlaces();
    sim::refuseMonitorClones();
    ASSERT_FALSE(policy.reconcile(kFirstMirror));
    ASSERT_TRUE(folder.read(kScaleFile).has_value());
    ASSERT_TRUE(policy.teardown());
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
    EXPECT_EQ(policy.state(), DisplayState{});
}

TEST_F(WinDisplayPolicy, TeardownAfterAFailedReconcileOfAShownDisplayTakesItAway)
{
    const auto before = machinePlaces();
    ASSERT_TRUE(policy.reconcile(kFirstMirror));
    sim::failNext("IddCxMonitorUpdateModes", ERROR_GEN_FAILURE);
    ASSERT_FALSE(policy.reconcile(enabledRequest(1184, 1584)));
    ASSERT_TRUE(policy.teardown());
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
    EXPECT_FALSE(monitorPresent());
}

TEST_F(WinDisplayPolicy, EachCycleSavesAfreshAndLeavesTheMachineAsFound)
{
    const auto first = machinePlaces();
    ASSERT_TRUE(policy.reconcile(kFirstMirror));
    ASSERT_TRUE(policy.teardown());
    EXPECT_EQ(machinePlaces(), first);

    // The user puts the panel at 125 % in between: the next cycle saves and restores that.
    sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display& display) { display.dpi = 120; });
    const auto second = machinePlaces();
    ASSERT_TRUE(policy.reconcile(enabledRequest(1584, 1184, false)));
    const std::optional<std::string> record = folder.read(kScaleFile);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->starts_with("125\n"));
    sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display& display) { display.dpi = 96; });
    ASSERT_TRUE(policy.teardown());
    EXPECT_EQ(machinePlaces(), second);
    EXPECT_FALSE(folder.read(kScaleFile).has_value());
    EXPECT_EQ(monitors().size(), 2u);
    EXPECT_FALSE(monitorPresent());
}


// The substitute and the watchdog.

constexpr char kPanelFile[] = "panel-mode.txt";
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

struct SubstituteRow
{
    const char* name;
    std::vector<sim::Display> displays;
    bool lidShut;
    DisplayRequest latest;
    std::optional<PanelMode> record;
    std::optional<std::string> file;
    DisplayRequest effective;
    std::string label;
};

TEST(WinDisplaySubstitute, EffectiveRequestAndModeFollowTheDesktopLidAndSources)
{
    const PanelMode record{1920, 1200, 125, u"\\\\?\\DISPLAY#SIM0000#256"};
    const std::vector<SubstituteRow> rows = {
        {"an asked display stands whatever the lid", {laptopPanel()}, true, kAsked, record,
         std::nullopt, kAsked, kMeasured},
        {"nothing asked and the lid open", {laptopPanel()}, false, kNothingAsked, std::nullopt,
         std::nullopt, kNothingAsked, kPreferred},
        {"nothing asked, the lid shut and a monitor plugged in",
         {laptopPanel(), external(1920)}, true, kNothingAsked, std::nullopt, std::nullopt,
         kNothingAsked, kPreferred},
        {"the lid shut on the panel alone: the record before the file",
         {laptopPanel()}, true, kNothingAsked, record, "2256 1504 200\n",
         substituteRequest(1920, 1200, 125), kMeasured},
        {"nothing on the desktop with the lid open: the file",
         {panelOffTheDesktop()}, false, kNothingAsked, std::nullopt, "2256 1504 200\n",
         substituteRequest(2256, 1504, 200), kRemembered},
        {"a record without a scale stands in at 100%",
         {laptopPanel()}, true, kNothingAsked, PanelMode{1920, 1080, 0, {}}, std::nullopt,
         substituteRequest(1920, 1080, 100), kMeasured},
        {"nothing remembered: the panel's preferred mode at 100%",
         {panelPreferring(2880, 1800)}, true, kNothingAsked, std::nullopt, std::nullopt,
         substituteRequest(2880, 1800, 100), kPreferred},
        {"an unusable file falls through to the panel",
         {panelPreferring(2880, 1800)}, true, kNothingAsked, std::nullopt, "0 0 150\n",
         substituteRequest(2880, 1800, 100), kPreferred},
        {"no display at all and nothing known: the tablet's own mode",
         {}, false, kNothingAsked, std::nullopt, std::nullopt,
         substituteRequest(1584, 1184, 150), kBuiltIn},
    };
    for (const SubstituteRow& row : rows) {
        SCOPED_TRACE(row.name);
        startPolicyMachine(row.displays);
        const UserDataFolder folder;
        if (row.file)
            folder.put(kPanelFile, *row.file);
        WinDisplay policy;
        ASSERT_TRUE(policy.openControl());
        WinDisplayProbe probe(policy);
        probe.setLidShut(row.lidShut);
        probe.setLatestRequest(row.latest);
        if (row.record)
            probe.setPanel(*row.record);
        const LogCapture console;
        EXPECT_EQ(policy.effectiveRequest(), row.effective);
        EXPECT_EQ(policy.substituteMode().label, row.label);
        EXPECT_EQ(policy.virtualAdapterLuid(), 0u);
        // Answering changes nothing on the desktop.
        EXPECT_TRUE(policyLines(console).empty());
    }
}

// The fixture's panel: 1920x1080 at 150 %.
const PanelMode kLaptopPanelMode{1920, 1080, 150, u"\\\\?\\DISPLAY#SIM0000#256"};
const std::string kLaptopPanelFile = "1920 1080 150\n\\\\?\\DISPLAY#SIM0000#256\n";
const std::string kLaptopPanelLine =
    "panel: this PC's own desktop is 1920x1080 at 150%; that is what a display of ours would "
    "stand in at if the lid took it away";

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

Lines firstLines(const LogCapture& console, size_t count)
{
    Lines lines = policyLines(console);
    lines.resize(std::min(lines.size(), count));
    return lines;
}

class WinDisplayStandIn : public WinDisplayPolicy
{
protected:
    // Shuts the lid on the panel, which stays on the desktop unless told otherwise, as the
    // watcher would tell the policy.
    void shutLid(bool panelLeaves = false)
    {
        sim::shutLid(panelLeaves);
        probe.setLidShut(true);
    }
    void openLid()
    {
        sim::openLid();
        probe.setLidShut(false);
    }
    // The substitute at the fixture's panel mode, for a lid shut over the panel.
    void standIn(bool panelLeaves = false)
    {
        probe.setPanel(kLaptopPanelMode);
        shutLid(panelLeaves);
        const LogCapture quiet;
        policy.reviewSubstitute("the lid was shut");
        ASSERT_TRUE(policy.state().standin);
    }
    // What the watcher does with an asked request, in the policy's own steps.
    void ask(const DisplayRequest& request)
    {
        const LogCapture quiet;
        probe.setLatestRequest(request);
        policy.reviewSubstitute("asked");
        ASSERT_TRUE(policy.state().enabled);
    }

    WinDisplayProbe probe{policy};
};

TEST_F(WinDisplayStandIn, AShutLidBringsTheSubstituteAndOpeningItTakesItAway)
{
    const auto before = machinePlaces();
    {
        const LogCapture measuring;
        policy.measurePanel();
        EXPECT_EQ(policyLines(measuring), Lines{kLaptopPanelLine});
    }
    shutLid();
    {
        const LogCapture console;
        policy.reviewSubstitute("the lid was shut");
        EXPECT_EQ(firstLines(console, 3),
                  (Lines{"---: ---- standin ----",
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
    EXPECT_EQ(probe.applied(), substituteRequest(1920, 1080, 150));
    EXPECT_TRUE(monitorPresent());
    const std::vector<sim::Display> all = sim::displays();
    const sim::Display* shown = virtualOnMachine(all);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->attached);
    EXPECT_EQ(shown->x, 1920); // beside the panel, not over it
    // A substitute is not the user's own topology: nothing is saved to be put back.
    EXPECT_FALSE(folder.read(kScaleFile).has_value());

    openLid();
    {
        const LogCapture console;
        policy.reviewSubstitute("the lid was opened");
        EXPECT_EQ(policyLines(console),
                  (Lines{"---: ---- standin ----",
                         "standin: the lid was opened, and this PC has a screen of its own "
                         "again; taking the stand-in away and leaving the desktop to it"}));
    }
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_EQ(folder.read(kPanelFile), kLaptopPanelFile);
}

TEST_F(WinDisplayStandIn, APanelThatLeavesTheDesktopWithTheLidIsStoodInFor)
{
    const auto before = machinePlaces();
    standIn(true);
    EXPECT_FALSE(sim::displays().at(0).attached);
    EXPECT_EQ(policy.state().width, 1920);

    openLid();
    {
        const LogCapture quiet;
        policy.reviewSubstitute("the lid was opened");
    }
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());
    EXPECT_EQ(machinePlaces(), before);
}

TEST_F(WinDisplayStandIn, ALidShutWithAMonitorPluggedInChangesNothing)
{
    sim::plugInDisplay(external(0));
    const auto before = machinePlaces();
    shutLid();
    const LogCapture console;
    policy.reviewSubstitute("the lid was shut");
    EXPECT_TRUE(policyLines(console).empty());
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_TRUE(monitors().empty());
    EXPECT_EQ(machinePlaces(), before);
}

TEST_F(WinDisplayStandIn, PluggingAMonitorInAndOutTakesTheSubstituteAwayAndBack)
{
    standIn();

    sim::plugInDisplay(external(0));
    {
        const LogCapture console;
        policy.onDesktopChanged();
        const Lines lines = policyLines(console);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.at(0), "display: the desktop changed, and it was not us");
        EXPECT_EQ(lines.at(3),
                  "standin: the desktop changed, and this PC has a screen of its own again; "
                  "taking the stand-in away and leaving the desktop to it");
    }
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_FALSE(monitorPresent());

    sim::unplugDisplay(u"\\\\.\\DISPLAY2");
    {
        const LogCapture console;
        policy.onDesktopChanged();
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

TEST_F(WinDisplayStandIn, AFailedReconcileOfASubstitutePublishesTheResetState)
{
    standIn();

    // A new panel mode asks the driver for a new preference, which it refuses.
    probe.setPanel(PanelMode{1584, 1184, 125, {}});
    sim::failNext("IddCxMonitorUpdateModes", ERROR_GEN_FAILURE);
    const LogCapture quiet;
    policy.reviewSubstitute("this PC woke up");
    EXPECT_EQ(policy.state(), DisplayState{});
    EXPECT_EQ(probe.applied(), substituteRequest(1584, 1184, 125));
}

TEST_F(WinDisplayStandIn, AReviewWithNothingChangedDoesNothing)
{
    {
        const LogCapture console;
        policy.reviewSubstitute("this PC woke up");
        EXPECT_TRUE(policyLines(console).empty());
        EXPECT_TRUE(monitors().empty());
    }
    standIn();
    const DisplayState standing = policy.state();
    const auto places = machinePlaces();
    const LogCapture console;
    policy.reviewSubstitute("this PC woke up");
    EXPECT_TRUE(policyLines(console).empty());
    EXPECT_EQ(policy.state(), standing);
    EXPECT_EQ(machinePlaces(), places);
}

TEST_F(WinDisplayStandIn, WhileBusyOnlyTheAnswersWork)
{
    probe.setBusy(true);
    {
        const LogCapture console;
        policy.measurePanel();
        EXPECT_EQ(policyLines(console), Lines{kLaptopPanelLine});
    }
    shutLid();
    const LogCapture console;
    EXPECT_EQ(policy.effectiveRequest(), substituteRequest(1920, 1080, 150));
    EXPECT_EQ(policy.substituteMode().label, std::string(kMeasured));
    policy.reviewSubstitute("the lid was shut");
    policy.onDesktopChanged();
    EXPECT_TRUE(policyLines(console).empty());
    EXPECT_TRUE(monitors().empty());
    EXPECT_EQ(policy.state(), DisplayState{});
}

TEST_F(WinDisplayStandIn, MeasuringWritesTheFileOnlyForANewSizeOrScale)
{
    const std::u16string panelName = u"\\\\.\\DISPLAY1";
    auto measured = [&] {
        const LogCapture console;
        policy.measurePanel();
        return policyLines(console);
    };
    EXPECT_EQ(measured(), Lines{kLaptopPanelLine});
    EXPECT_EQ(folder.read(kPanelFile), kLaptopPanelFile);
    EXPECT_TRUE(measured().empty());

    // Another monitor path alone is no new mode.
    sim::changeDisplay(panelName,
                       [](sim::Display& d) { d.monitorDevicePath = u"\\\\?\\DISPLAY#OTHER"; });
    EXPECT_TRUE(measured().empty());
    EXPECT_EQ(folder.read(kPanelFile), kLaptopPanelFile);

    sim::changeDisplay(panelName, [](sim::Display& d) { d.dpi = 120; });
    EXPECT_EQ(measured(),
              Lines{"panel: this PC's own desktop is 1920x1080 at 125%; that is what a display "
                    "of ours would stand in at if the lid took it away"});
    EXPECT_EQ(folder.read(kPanelFile), "1920 1080 125\n\\\\?\\DISPLAY#OTHER\n");

    sim::changeDisplay(panelName, [](sim::Display& d) {
        d.width = 2560;
        d.height = 1600;
    });
    EXPECT_EQ(measured().size(), 1u);
    EXPECT_EQ(folder.read(kPanelFile), "2560 1600 125\n\\\\?\\DISPLAY#OTHER\n");
}

TEST_F(WinDisplayStandIn, MeasuringWaitsForThePCsOwnDesktop)
{
    auto measuresAfter = [&](const std::function<void()>& setUp) {
        setUp();
        const LogCapture console;
        policy.measurePanel();
        return !policyLines(console).empty();
    };
    // The lid shut over the panel alone: what shows is not the PC's own screen to look at.
    EXPECT_FALSE(measuresAfter([&] { shutLid(); }));
    EXPECT_FALSE(folder.read(kPanelFile).has_value());
    openLid();
    // The virtual display on the desktop.
    EXPECT_FALSE(measuresAfter([&] { ask(enabledRequest(1584, 1184, false)); }));
    EXPECT_FALSE(folder.read(kPanelFile).has_value());
    // Off again, the PC's own desktop is measured.
    EXPECT_TRUE(measuresAfter([&] {
        const LogCapture quiet;
        probe.setLatestRequest(DisplayRequest{});
        policy.reviewSubstitute("asked");
    }));
    EXPECT_EQ(folder.read(kPanelFile), kLaptopPanelFile);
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
    ask(kFirstMirror);
    // Real time, so that three corrections fall within 5 s of the machine's clock.
    sim::setClockFactor(1.0);
    for (int correction = 1; correction <= 3; ++correction) {
        SCOPED_TRACE(correction);
        moveOutOfTheCloneGroup();
        const LogCapture console;
        policy.onDesktopChanged();
        EXPECT_EQ(watchdogLines(console), puttingBack(kMovedOut, correction));
        EXPECT_TRUE(policy.state().mirror);
        EXPECT_EQ(virtualOnMachine(sim::displays())->x, 0);
    }
    moveOutOfTheCloneGroup();
    const auto movedOut = machinePlaces();
    {
        const LogCapture console;
        policy.onDesktopChanged();
        EXPECT_EQ(watchdogLines(console),
                  Lines{"display: STANDING DOWN: it is a separate display rather than mirrored, "
                        "but it has been put back 3 times already and keeps changing. Something "
                        "else is rearranging the desktop; leaving it alone."});
    }
    EXPECT_EQ(machinePlaces(), movedOut);

    sim::setClockFactor(kPolicyClockFactor);
    Sleep(5001);
    const LogCapture console;
    policy.onDesktopChanged();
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
        WinDisplay policy;
        ASSERT_TRUE(policy.openControl());
        WinDisplayProbe probe(policy);
        probe.setLatestRequest(row.asked);
        {
            const LogCapture quiet;
            policy.reviewSubstitute("asked");
        }
        sim::changeDisplay(virtualDeviceName(), row.change);
        const LogCapture console;
        policy.onDesktopChanged();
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
    policy.onDesktopChanged();
    EXPECT_EQ(policyLines(console), (Lines{"display: the desktop changed, and it was not us",
                                           "display: desktop as found: 1 display",
                                           kLaptopPanelLine}));
    EXPECT_TRUE(monitors().empty());
    EXPECT_EQ(machinePlaces(), before);
    EXPECT_EQ(policy.state(), DisplayState{});
}

TEST_F(WinDisplayStandIn, AFailedCorrectionPublishesTheResetState)
{
    ask(kFirstMirror);
    moveOutOfTheCloneGroup();
    sim::refuseMonitorClones();
    const LogCapture console;
    policy.onDesktopChanged();
    EXPECT_EQ(watchdogLines(console), puttingBack(kMovedOut, 1));
    EXPECT_EQ(policy.state(), DisplayState{});
}

} // namespace
} // namespace Vonari
