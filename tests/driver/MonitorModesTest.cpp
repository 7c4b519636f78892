/*
 * Puts the driver's mode callbacks and path commits through a simulated system and checks the
 * answers, the status reply and the error log. The fixture starts a device with two handles:
 * plug-ins go out on a, and status requests on b. The helpers parse, defaultModes and targetModes
 * call the driver's callbacks directly and reduce their different argument structures to one
 * Parsed result. Where a test needs to ask or commit at a moment of its own, it holds the
 * simulator's monitor steps before plugging in. A test that starts a second thread joins it before
 * the fixture closes the handles.
 */
#include "DeviceContext.h"
#include "Edid.h"
#include "ModeSet.h"
#include "MonitorRequests.h"
#include "support/WaitUntil.h"

#include <ntstatus.h>
#include <sim/EventLog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The system's mode questions, the commits it makes, and both while a plug-in waits in the
// class extension. The last runs the plug-in on a thread of its own beside the system's.

namespace Vonari {
namespace {

using namespace std::chrono_literals;

// An object whose context leads to a device of the test's choice.
class ContextOf
{
public:
    // Creates a bare framework object with a DeviceContext on it, so a callback can be asked about
    // a device that has no monitor plugged in, or about a second monitor handle.
    explicit ContextOf(IddDevice* device)
    {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceContext);
        EXPECT_EQ(WdfObjectCreate(&attributes, &object), STATUS_SUCCESS);
        WdfObjectGet_DeviceContext(object)->device = device;
    }
    ~ContextOf() { WdfObjectDelete(object); }
    // A copy would delete the same framework object a second time.
    ContextOf(const ContextOf&) = delete;
    ContextOf& operator=(const ContextOf&) = delete;

    IDDCX_MONITOR monitor() const { return reinterpret_cast<IDDCX_MONITOR>(object); }

private:
    WDFOBJECT object = nullptr;
};

// One callback's answer: its status, the number of modes it reported and the index of the
// preferred one.
struct Parsed
{
    NTSTATUS status;
    UINT count;
    UINT preferred;
};

// The description comes by value because the input structure takes a pointer to writable bytes.
// The buffer and its capacity are separate arguments, so a test can pass a null buffer with a
// nonzero capacity.
Parsed parse(std::vector<BYTE> description, IDDCX_MONITOR_MODE* buffer, UINT capacity)
{
    IDARG_IN_PARSEMONITORDESCRIPTION in{};
    in.MonitorDescription = {sizeof(IDDCX_MONITOR_DESCRIPTION), IDDCX_MONITOR_DESCRIPTION_TYPE_EDID,
                             UINT(description.size()), description.data()};
    in.MonitorModeBufferInputCount = capacity;
    in.pMonitorModes = buffer;
    // The outputs start at 99, which no test expects, so a count or index the callback leaves
    // unwritten can't pass for a real answer.
    IDARG_OUT_PARSEMONITORDESCRIPTION out{99, 99};
    const NTSTATUS status = EvtParseMonitorDescription(&in, &out);
    return {status, out.MonitorModeBufferOutputCount, out.PreferredMonitorModeIdx};
}

Parsed defaultModes(IDDCX_MONITOR monitor, IDDCX_MONITOR_MODE* buffer, UINT capacity)
{
    const IDARG_IN_GETDEFAULTDESCRIPTIONMODES in{capacity, buffer};
    IDARG_OUT_GETDEFAULTDESCRIPTIONMODES out{99, 99};
    const NTSTATUS status = EvtMonitorGetDefaultModes(monitor, &in, &out);
    return {status, out.DefaultMonitorModeBufferOutputCount, out.PreferredMonitorModeIdx};
}

Parsed targetModes(IDDCX_MONITOR monitor, IDDCX_TARGET_MODE* buffer, UINT capacity)
{
    IDARG_IN_QUERYTARGETMODES in{};
    in.TargetModeBufferInputCount = capacity;
    in.pTargetModes = buffer;
    IDARG_OUT_QUERYTARGETMODES out{99};
    const NTSTATUS status = EvtMonitorQueryTargetModes(monitor, &in, &out);
    // The target mode answer has no preferred index, so the 0 only fills the field.
    return {status, out.TargetModeBufferOutputCount, 0};
}

// Builds a description without a plug-in, for a mode set and table slot that need not belong to
// any device.
std::vector<BYTE> edidBytes(const ModeSet& modes, int32_t slot)
{
    const Edid edid = buildEdid(modes, slot);
    return {edid.begin(), edid.end()};
}

class MonitorModes : public TwoHandles
{
};

TEST_F(MonitorModes, SixModesAnswerEachQuestionForItsCapacity)
{
    ASSERT_TRUE(sendControl(a, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
    // A copy of the record, since monitors() returns a temporary vector.
    const sim::MonitorRecord monitor = monitors().at(0);
    IDDCX_MONITOR_MODE modes[6]{};
    IDDCX_TARGET_MODE targets[6]{};
    const struct
    {
        const char* name;
        UINT capacity;
        bool buffer;
        UINT count;
    } cases[] = {
        {"capacity 0", 0, true, 6},
        {"no buffer", 6, false, 6},
        {"capacity 4", 4, true, 4},
        {"capacity 6", 6, true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Entry 4 is the first one past a capacity of 4. It is cleared each round so that the size
        // check below sees only what this round wrote.
        modes[4] = {};
        const Parsed parsed = parse(monitor.description, c.buffer ? modes : nullptr, c.capacity);
        EXPECT_EQ(parsed.status, STATUS_SUCCESS);
        EXPECT_EQ(parsed.count, c.count);
        EXPECT_EQ(parsed.preferred, 2u);
        const Parsed defaults =
            defaultModes(monitor.handle, c.buffer ? modes : nullptr, c.capacity);
        EXPECT_EQ(defaults.status, STATUS_SUCCESS);
        EXPECT_EQ(defaults.count, c.count);
        EXPECT_EQ(defaults.preferred, 2u);
        // With capacity 4 the entry must still be 0, so neither parse nor defaultModes wrote past
        // the buffer's stated end. With capacity 6 it carries the structure's size. With capacity
        // 0 or no buffer the count is still 6, but nothing is written.
        EXPECT_EQ(modes[4].Size, c.buffer && c.capacity > 4 ? sizeof(IDDCX_MONITOR_MODE) : 0u);
        const Parsed target = targetModes(monitor.handle, c.buffer ? targets : nullptr, c.capacity);
        EXPECT_EQ(target.status, STATUS_SUCCESS);
        EXPECT_EQ(target.count, c.count);
    }
    EXPECT_EQ(modes[3].MonitorVideoSignalInfo.activeSize.cx, 2560u);
}

TEST_F(MonitorModes, AnEmptyModeSetFailsTheModeQuestionsButNotTheTargetModes)
{
    IddDevice* device = startedIddDevice(instanceId);
    const ContextOf monitor(device);
    IDDCX_MONITOR_MODE modes[4]{};
    IDDCX_TARGET_MODE targets[4]{};
    // The description carries the device's own slot, so the failure comes from the empty mode set.
    // An unknown description would give the same status, and only the log tells the two apart.
    EXPECT_EQ(parse(edidBytes(ModeSet{}, device->tableSlot()), modes, 4).status,
              STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(defaultModes(monitor.monitor(), modes, 4).status, STATUS_INVALID_DEVICE_STATE);
    const Parsed target = targetModes(monitor.monitor(), targets, 4);
    EXPECT_EQ(target.status, STATUS_SUCCESS);
    EXPECT_EQ(target.count, 0u);
    // Only an unknown description is worth an entry.
    EXPECT_TRUE(driverLog(EVENTLOG_ERROR_TYPE).empty());
}

TEST_F(MonitorModes, ADescriptionNoDeviceOwnsIsRefusedWithItsEntry)
{
    ASSERT_TRUE(sendControl(a, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
    ModeSet modes;
    ASSERT_EQ(modes.assign(kSixModes), STATUS_SUCCESS);
    std::vector<BYTE> foreign = edidBytes(modes, 0);
    // Bytes 8 and 9 of an EDID hold the manufacturer ID, so this description differs from the
    // driver's own in its maker while keeping slot 0.
    foreign[9] = 0x57;
    const struct
    {
        const char* name;
        std::vector<BYTE> description;
    } cases[] = {
        {"an empty slot", edidBytes(modes, 3)},
        {"slot 4", edidBytes(modes, 4)},
        {"no slot", edidBytes(modes, -1)},
        {"another manufacturer's", foreign},
        {"a short one", std::vector<BYTE>(64, 0)},
    };
    IDDCX_MONITOR_MODE buffer[6]{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.description, buffer, 6).status, STATUS_INVALID_DEVICE_STATE);
        EXPECT_EQ(driverLog(EVENTLOG_ERROR_TYPE),
                  std::vector<std::u16string>{
                      u"EvtParseMonitorDescription: unknown description failed with 0xC0000184"});
        // Without the reset, the next case would find two entries where it expects exactly one.
        sim::resetEventLog();
    }
    EXPECT_EQ(buffer[0].Size, 0u);
}

// The device goes while the system still holds its monitor: the handles keep its objects
// alive, and a question on the monitor finds no device.
TEST_F(MonitorModes, ARemovedDevicesMonitorLeadsToNoDevice)
{
    ASSERT_TRUE(sendControl(a, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
    const IDDCX_MONITOR monitor = monitors().at(0).handle;
    sim::removeStartedDevice(instanceId);
    // Drops whatever was logged so far, so the list below holds just the two questions, in the
    // order they are asked.
    sim::resetEventLog();
    EXPECT_EQ(targetModes(monitor, nullptr, 0).status, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(defaultModes(monitor, nullptr, 0).status, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(driverLog(EVENTLOG_ERROR_TYPE),
              (std::vector<std::u16string>{
                  u"EvtMonitorQueryTargetModes: no device failed with 0xC0000184",
                  u"EvtMonitorGetDefaultModes: no device failed with 0xC0000184"}));
}

// The system parses the monitor's description over and over while the device is removed: each
// parse is answered from the device's modes or finds the description unknown, and none uses the
// device once it is freed (which the thread sanitizer would report).
TEST_F(MonitorModes, ADescriptionParsedWhileTheDeviceGoesIsAnsweredOrUnknown)
{
    ASSERT_TRUE(sendControl(a, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
    const std::vector<BYTE> description = monitors().at(0).description;
    std::atomic<unsigned> answered{0};
    // Parses until the first refusal, so the loop ends only because the removal makes the
    // description unknown.
    std::thread system([&] {
        for (;;) {
            const Parsed parsed = parse(description, nullptr, 0);
            if (parsed.status != STATUS_SUCCESS) {
                EXPECT_EQ(parsed.status, STATUS_INVALID_DEVICE_STATE);
                return;
            }
            EXPECT_EQ(parsed.count, 6u);
            answered.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Waits for one answer so that the removal meets a loop already running. A failure here must
    // not end the test early, because destroying a thread that is still joinable terminates the
    // process.
    EXPECT_TRUE(waitUntil([&] { return answered.load(std::memory_order_relaxed) > 0; }, 10'000));
    sim::removeStartedDevice(instanceId);
    system.join();
    // Exactly one entry, because the thread stops at its first refusal.
    EXPECT_EQ(driverLog(EVENTLOG_ERROR_TYPE),
              std::vector<std::u16string>{
                  u"EvtParseMonitorDescription: unknown description failed with 0xC0000184"});
}

TEST_F(MonitorModes, ACommitCountsOnlyAnActivePathOfTheMonitor)
{
    sim::holdMonitorSteps();
    ASSERT_TRUE(sendControl(a, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
    const IDDCX_MONITOR ours = monitors().at(0).handle;
    // Leads to the same device as the real monitor but is another handle, so a commit that matched
    // paths by device would wrongly count it.
    const ContextOf stranger(startedIddDevice(instanceId));
    const auto path = [](IDDCX_MONITOR monitor, bool active, UINT32 width, UINT32 height) {
        IDDCX_PATH p{};
        p.Size = sizeof p;
        p.MonitorObject = monitor;
        // An inactive path still has a flag set, so testing for nonzero flags is not enough.
        p.Flags = active ? IDDCX_PATH_FLAGS_ACTIVE : IDDCX_PATH_FLAGS_CHANGED;
        p.TargetVideoSignalInfo.activeSize = {width, height};
        return p;
    };
    // In the last case 640 x 480 is skipped for its monitor and 800 x 600 for being inactive. 1600
    // x 900 is then taken, and the later 2560 x 1440 is ignored.
    const struct
    {
        const char* name;
        std::vector<IDDCX_PATH> paths;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {"no paths: the preferred mode's size", {}, 1920, 1080},
        {"another monitor's", {path(stranger.monitor(), true, 800, 600)}, 1920, 1080},
        {"the monitor inactive", {path(ours, false, 800, 600)}, 1920, 1080},
        {"the monitor active", {path(ours, true, 1280, 720)}, 1280, 720},
        {"the first active path of the monitor",
         {path(stranger.monitor(), true, 640, 480), path(ours, false, 800, 600),
          path(ours, true, 1600, 900), path(ours, true, 2560, 1440)},
         1600, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a committed 3168 x 2368, so an expected 1920 x 1080 shows that the
        // commit replaced the old size and did not merely leave it alone.
        ASSERT_EQ(sim::commitPaths(instanceId, {path(ours, true, 3168, 2368)}), STATUS_SUCCESS);
        ASSERT_EQ(sendControl(b, IOCTL_IDD_STATUS).reply.width, 3168u);
        EXPECT_EQ(sim::commitPaths(instanceId, c.paths), STATUS_SUCCESS);
        const Answer status = sendControl(b, IOCTL_IDD_STATUS);
        EXPECT_EQ(status.reply.width, c.width);
        EXPECT_EQ(status.reply.height, c.height);
    }
    // The committed size goes with the monitor.
    ASSERT_TRUE(sendControl(a, IOCTL_IDD_UNPLUG).ok);
    EXPECT_EQ(sendControl(b, IOCTL_IDD_STATUS).reply.width, 0u);
}

TEST_F(MonitorModes, HeldStepsLeaveTheQuestionsToTheTest)
{
    sim::holdMonitorSteps();
    ASSERT_TRUE(sendControl(a, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
    EXPECT_EQ(monitors().at(0).modeQueries, 0u);
    EXPECT_FALSE(monitors().at(0).pathCommitted);
    // One query asks for both monitor and target modes, six of each, yet commits no path.
    EXPECT_EQ(sim::queryMonitorModes(instanceId), STATUS_SUCCESS);
    const sim::MonitorRecord asked = monitors().at(0);
    EXPECT_EQ(asked.modeQueries, 1u);
    EXPECT_EQ(asked.monitorModes.size(), 6u);
    EXPECT_EQ(asked.targetModes.size(), 6u);
    EXPECT_FALSE(asked.pathCommitted);
}

// While the plug-in waits inside the class extension, holding the operation lock, the status
// reply and the mode questions are answered: neither needs that lock, and the state lock is not
// held across the call.
TEST_F(MonitorModes, StatusAndModeQuestionsAreAnsweredWhileAPlugInWaitsInTheClassExtension)
{
    // During creation no monitor is reported yet; during arrival it already is, at the preferred
    // width. During an update the reply still says 1920, not the 2560 of the set being put in.
    const struct
    {
        const char* call;
        uint32_t present;
        uint32_t width;
    } cases[] = {
        {"IddCxMonitorCreate", 0, 0},
        {"IddCxMonitorArrival", 1, 1920},
        {"IddCxMonitorUpdateModes", 1, 1920},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const bool updating = std::string_view(c.call) == "IddCxMonitorUpdateModes";
        // The update call needs a monitor that is already there, so the first plug-in goes through
        // before the pause is armed.
        if (updating) {
            ASSERT_TRUE(sendControl(a, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
        }
        sim::pauseNextCall(c.call);
        Answer plugIn{};
        // The request is synchronous and blocks while the call is paused, so it needs its own
        // thread. Its answer is read only after the join.
        std::thread plugging([&] {
            plugIn = sendControl(a, IOCTL_IDD_PLUG_IN, updating ? &kOneOtherMode : &kSixModes);
        });
        const bool paused =
            sim::waitUntilPaused(sim::driverCallLimit());
        // Not an assertion that returns: the paused call must still be resumed and the thread
        // joined.
        EXPECT_TRUE(paused);
        if (paused) {
            const Answer status = sendControl(b, IOCTL_IDD_STATUS);
            EXPECT_TRUE(status.ok);
            EXPECT_EQ(status.reply.monitorPresent, c.present);
            EXPECT_EQ(status.reply.width, c.width);
            if (c.present != 0) {
                EXPECT_EQ(sim::queryMonitorModes(instanceId), STATUS_SUCCESS);
            }
        }
        sim::resumePausedCall();
        plugging.join();
        EXPECT_TRUE(plugIn.ok);
        // The next case needs a device without a monitor. The handles are closed first because
        // start() overwrites both, and TearDown closes the last pair.
        closeBoth();
        sim::removeStartedDevice(instanceId);
        start();
    }
}

} // namespace
} // namespace Vonari
