#include "windows/WinDisplay.h"

#include "Driver.h"
#include "support/LogCapture.h"
#include "windows/DisplayMachines.h"
#include "windows/UserDataFolder.h"

#include <ntstatus.h>
#include <sim/DisplayConfig.h>
#include <sim/DriverHost.h>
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

// The virtual display's reconcile and teardown against the real driver, hosted by the simulated
// machine, whose display configuration gains the driver's monitor as a target when it is plugged
// in. The machine is a laptop whose panel is at 150 %.

namespace Vonari {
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

class WinDisplayPolicy : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::setClockFactor(kPolicyClockFactor);
        sim::holdSwapChains();
        sim::addDisplay(laptopPanel());
        const sim::StartedDevice started = sim::startDevice(DriverEntry);
        ASSERT_EQ(started.status, STATUS_SUCCESS);
        instanceId = started.instanceId;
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
        sim::reset();
        sim::setClockFactor(kPolicyClockFactor);
        sim::holdSwapChains();
        sim::addDisplay(laptopPanel());
        const sim::StartedDevice started = sim::startDevice(DriverEntry);
        ASSERT_EQ(started.status, STATUS_SUCCESS);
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
        const std::vector<sim::MonitorRecord> made = sim::monitorsOf(started.instanceId);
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

} // namespace
} // namespace Vonari
