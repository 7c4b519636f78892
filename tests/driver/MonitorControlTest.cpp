/*
 * Sends plug-in, mode update, unplug and status requests through two handles on one simulated
 * device, then compares the replies with the monitors the simulated system recorded and with the
 * driver's event log. The handle whose plug-in makes the monitor owns it: that handle may change
 * the modes or unplug, and closing it takes the monitor away, while the other can only ask for the
 * status. A table covers the orders of requests. Further tests look at the monitor's details, the
 * teardown, failing system calls and a device without an EDID.
 */
#include "Edid.h"
#include "ModeSet.h"
#include "MonitorRequests.h"

#include <ntstatus.h>
#include <sim/EventLog.h>
#include <sim/Machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The monitor's control requests from two handles: who may plug in, change the modes and
// unplug, what the reply shows, and what the system sees of the monitor.

namespace Vonari {
namespace {

// Names a handle in the table, which is built before any handle is open; handleOf turns it into
// the real one.
enum class Who
{
    A,
    B
};

// One request and its expected answer. A step that brings no reply leaves the last three fields at
// 0, and they are not compared.
struct Step
{
    Who who;
    DWORD code;
    // Null for the codes that carry no mode list, unplug and status.
    const ModeSetRequest* modes;
    // ERROR_BUSY is the one error that still brings a full reply: a plug-in by the other handle
    // fails but shows the monitor already there.
    DWORD error;
    // Only for a reply that came back (successes and the busy warning).
    uint32_t present;
    // The size of the mode the system committed, not simply the first one sent; 0 when there is no
    // monitor.
    uint32_t width;
    uint32_t height;
};

// Steps that run in order on one device, each starting from the state the step before left.
// Without a monitor, an unplug succeeds from either handle while a mode update gives
// ERROR_NOT_READY.
struct Sequence
{
    const char* name;
    std::vector<Step> steps;
    // Monitors created during the sequence, with those that have departed since still counted.
    // When A unplugs and B plugs in, two were made and one departed; a second plug-in by the owner
    // adds none.
    size_t made;
    size_t departed;
};

constexpr DWORD kPlugIn = IOCTL_IDD_PLUG_IN;
constexpr DWORD kUpdate = IOCTL_IDD_UPDATE_MODES;
constexpr DWORD kUnplug = IOCTL_IDD_UNPLUG;
constexpr DWORD kStatus = IOCTL_IDD_STATUS;
constexpr DWORD kOk = ERROR_SUCCESS;

// The system commits the mode of the preferred monitor mode's size when the target modes have
// it, else the first target mode: 1920 x 1080 for the six, 2560 x 1600 after the other.
const Sequence kSequences[] = {
    {"plug-in by A", {{Who::A, kPlugIn, &kSixModes, kOk, 1, 1920, 1080}}, 1, 0},
    {"plug-in by B while A owns the monitor",
     {{Who::A, kPlugIn, &kSixModes, kOk, 1, 1920, 1080},
      {Who::B, kPlugIn, &kOneOtherMode, ERROR_BUSY, 1, 1920, 1080},
      {Who::B, kStatus, nullptr, kOk, 1, 1920, 1080}},
     1, 0},
    {"plug-in by A again changes the modes",
     {{Who::A, kPlugIn, &kSixModes, kOk, 1, 1920, 1080},
      {Who::A, kPlugIn, &kOneOtherMode, kOk, 1, 2560, 1600}},
     1, 0},
    {"mode update by A",
     {{Who::A, kPlugIn, &kSixModes, kOk, 1, 1920, 1080},
      {Who::A, kUpdate, &kOneOtherMode, kOk, 1, 2560, 1600}},
     1, 0},
    {"mode update by B",
     {{Who::A, kPlugIn, &kSixModes, kOk, 1, 1920, 1080},
      {Who::B, kUpdate, &kOneOtherMode, ERROR_ACCESS_DENIED, 0, 0, 0},
      {Who::B, kStatus, nullptr, kOk, 1, 1920, 1080}},
     1, 0},
    {"mode update without a monitor", {{Who::A, kUpdate, &kSixModes, ERROR_NOT_READY, 0, 0, 0}},
     0, 0},
    {"unplug by B",
     {{Who::A, kPlugIn, &kSixModes, kOk, 1, 1920, 1080},
      {Who::B, kUnplug, nullptr, ERROR_ACCESS_DENIED, 0, 0, 0},
      {Who::A, kStatus, nullptr, kOk, 1, 1920, 1080}},
     1, 0},
    {"unplug without a monitor", {{Who::B, kUnplug, nullptr, kOk, 0, 0, 0}}, 0, 0},
    {"unplug by A, then plug-in by B",
     {{Who::A, kPlugIn, &kSixModes, kOk, 1, 1920, 1080},
      {Who::A, kUnplug, nullptr, kOk, 0, 0, 0},
      {Who::B, kPlugIn, &kOneOtherMode, kOk, 1, 2560, 1600},
      {Who::A, kUnplug, nullptr, ERROR_ACCESS_DENIED, 0, 0, 0}},
     2, 1},
    {"a refused list changes nothing",
     {{Who::A, kPlugIn, &kSixModes, kOk, 1, 1920, 1080},
      {Who::A, kPlugIn, &kRefusedModes, ERROR_INVALID_PARAMETER, 0, 0, 0},
      {Who::A, kUpdate, &kRefusedModes, ERROR_INVALID_PARAMETER, 0, 0, 0},
      {Who::B, kStatus, nullptr, kOk, 1, 1920, 1080}},
     1, 0},
    {"a refused first list makes no monitor",
     {{Who::A, kPlugIn, &kRefusedModes, ERROR_INVALID_PARAMETER, 0, 0, 0},
      {Who::A, kStatus, nullptr, kOk, 0, 0, 0}},
     0, 0},
};

class MonitorControl : public TwoHandles
{
protected:
    // Reads the fixture's handles at each call, so it follows them when a test closes both and
    // starts the device again.
    HANDLE handleOf(Who who) const { return who == Who::A ? a : b; }
};

TEST_F(MonitorControl, SequencesOfTwoHandles)
{
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        for (const Step& step : sequence.steps) {
            const Answer answer = sendControl(handleOf(step.who), step.code, step.modes);
            EXPECT_EQ(answer.error, step.error);
            const bool replied = step.error == kOk || step.error == ERROR_BUSY;
            EXPECT_EQ(answer.returned, replied ? sizeof(IddStatusReply) : 0u);
            if (!replied)
                continue;
            EXPECT_EQ(answer.reply.version, 2u);
            EXPECT_EQ(answer.reply.reserved, 2u);
            EXPECT_EQ(answer.reply.monitorPresent, step.present);
            EXPECT_EQ(answer.reply.width, step.width);
            EXPECT_EQ(answer.reply.height, step.height);
        }
        // Taken before the handles close, because closing the owner's handle makes its monitor
        // depart and would change the second count.
        const std::vector<sim::MonitorRecord> made = monitors();
        EXPECT_EQ(made.size(), sequence.made);
        EXPECT_EQ(std::ranges::count_if(made, &sim::MonitorRecord::departed),
                  ptrdiff_t(sequence.departed));
        // Each sequence needs a device without a monitor or an owner. The handles go first, then
        // the device under its present id, and start sets up the next one.
        closeBoth();
        sim::removeStartedDevice(instanceId);
        start();
    }
}

TEST_F(MonitorControl, TheModesSentAreTheModesTheMonitorGets)
{
    const Answer answer = sendControl(a, kPlugIn, &kSixModes);
    ASSERT_TRUE(answer.ok);
    const std::vector<sim::MonitorRecord> made = monitors();
    ASSERT_EQ(made.size(), 1u);
    const sim::MonitorRecord& monitor = made[0];
    EXPECT_EQ(monitor.type, DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL);
    EXPECT_EQ(monitor.connectorIndex, 0u);
    const GUID container = {0x1E8B6C2F, 0x94A7, 0x4D05,
                            {0xB3, 0x11, 0x6A, 0x0C, 0x5F, 0xD8, 0x27, 0x49}};
    EXPECT_TRUE(IsEqualGUID(monitor.containerId, container));
    EXPECT_EQ(monitor.descriptionType, IDDCX_MONITOR_DESCRIPTION_TYPE_EDID);
    // Builds the expected EDID from the same list with the driver's own function, then compares it
    // byte for byte. This shows that the monitor was given that EDID, not that the EDID's contents
    // are right.
    ModeSet sent;
    ASSERT_EQ(sent.assign(kSixModes), STATUS_SUCCESS);
    const Edid edid = buildEdid(sent, 0);
    EXPECT_EQ(monitor.description, std::vector<BYTE>(edid.begin(), edid.end()));

    EXPECT_TRUE(monitor.arrived);
    // The reply must name the same target and adapter as the system's record. The check for a LUID
    // that is not 0 matters because a reply without a monitor holds zeros there too.
    EXPECT_EQ(answer.reply.targetId, monitor.targetId);
    EXPECT_EQ(answer.reply.adapterLuidLow, monitor.adapterLuid.LowPart);
    EXPECT_EQ(answer.reply.adapterLuidHigh, monitor.adapterLuid.HighPart);
    EXPECT_NE(monitor.adapterLuid.LowPart, 0u);

    // The monitor has an EDID, so the system asks for the modes that go with the description and
    // not for default modes.
    EXPECT_FALSE(monitor.askedDefaultModes);
    EXPECT_EQ(monitor.monitorModesStatus, STATUS_SUCCESS);
    // The request's own preferred index. That entry is the 1920 x 1080 mode, which is why the path
    // committed below has a width of 1920.
    EXPECT_EQ(monitor.preferredMonitorMode, 2u);
    ASSERT_EQ(monitor.monitorModes.size(), 6u);
    ASSERT_EQ(monitor.targetModes.size(), 6u);
    // The order is kept as well: entry i of both lists must be mode i of the request.
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const ModeEntry& mode = kSixModes.modes[i];
        const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& described =
            monitor.monitorModes[i].MonitorVideoSignalInfo;
        const DISPLAYCONFIG_VIDEO_SIGNAL_INFO& target =
            monitor.targetModes[i].TargetVideoSignalInfo.targetVideoSignalInfo;
        for (const auto* signal : {&described, &target}) {
            EXPECT_EQ(signal->activeSize.cx, mode.width);
            EXPECT_EQ(signal->activeSize.cy, mode.height);
            EXPECT_EQ(signal->vSyncFreq.Numerator, mode.refreshNumerator);
            EXPECT_EQ(signal->vSyncFreq.Denominator, mode.refreshDenominator);
        }
    }
    ASSERT_TRUE(monitor.pathCommitted);
    EXPECT_EQ(monitor.committedSignal.activeSize.cx, 1920u);
}

TEST_F(MonitorControl, ASecondPlugInByTheOwnerKeepsTheMonitorItsTargetAndItsEdid)
{
    ASSERT_TRUE(sendControl(a, kPlugIn, &kSixModes).ok);
    // A copy of the record, which the second plug-in cannot change, to compare with afterwards.
    const sim::MonitorRecord before = monitors().at(0);
    const Answer again = sendControl(a, kPlugIn, &kOneOtherMode);
    ASSERT_TRUE(again.ok);
    const std::vector<sim::MonitorRecord> after = monitors();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].handle, before.handle);
    EXPECT_EQ(after[0].targetId, before.targetId);
    EXPECT_EQ(again.reply.targetId, before.targetId);
    // The EDID still describes the first list although the modes are now others; a mode change
    // does not rebuild it.
    EXPECT_EQ(after[0].description, before.description);
    // The system asked for the modes once, when the monitor arrived. The second list reached it as
    // an update of the target modes, not through a new arrival.
    EXPECT_EQ(after[0].modeQueries, 1u);
    EXPECT_EQ(after[0].modeUpdates, 1u);
    EXPECT_EQ(after[0].updateReason, IDDCX_UPDATE_REASON_OTHER);
    ASSERT_EQ(after[0].targetModes.size(), 1u);
    const IDDCX_TARGET_MODE& target = after[0].targetModes[0];
    EXPECT_EQ(target.Size, sizeof(IDDCX_TARGET_MODE));
    EXPECT_EQ(target.TargetVideoSignalInfo.targetVideoSignalInfo.activeSize.cx, 2560u);
    EXPECT_EQ(target.TargetVideoSignalInfo.targetVideoSignalInfo.vSyncFreq.Numerator, 120u);
    // 2560 x 1600 x 120 = 491,520,000, the pixel rate of the only mode left.
    EXPECT_EQ(target.RequiredBandwidth, 2560ull * 1600 * 120);
}

// Closing the handle is enough, no unplug is sent. The log must hold exactly these four entries in
// this order, with the departure call between the close and the completion.
TEST_F(MonitorControl, ClosingTheOwnerDepartsTheMonitorWithTheTeardownEntries)
{
    ASSERT_TRUE(sendControl(a, kPlugIn, &kSixModes).ok);
    close(a);
    const std::vector<sim::MonitorRecord> made = monitors();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].departed);
    EXPECT_EQ(driverLog(EVENTLOG_INFORMATION_TYPE),
              (std::vector<std::u16string>{
                  u"teardown: owning handle closed", u"teardown: calling IddCxMonitorDeparture",
                  u"teardown: monitor departed", u"teardown: complete"}));
    // The other handle stays usable, and the reply no longer names the target or adapter of the
    // departed monitor.
    const Answer status = sendControl(b, kStatus);
    EXPECT_EQ(status.reply.monitorPresent, 0u);
    EXPECT_EQ(status.reply.targetId, 0u);
    EXPECT_EQ(status.reply.adapterLuidLow, 0u);
    // The monitor is free for the next handle.
    EXPECT_TRUE(sendControl(b, kPlugIn, &kSixModes).ok);
}

// The first teardown entry is written for a handle that owns nothing too, so by itself it does not
// mean that a monitor departed. The entries about the departure must be absent here.
TEST_F(MonitorControl, ClosingABystanderWritesItsEntryAndChangesNothing)
{
    ASSERT_TRUE(sendControl(a, kPlugIn, &kSixModes).ok);
    close(b);
    EXPECT_EQ(driverLog(EVENTLOG_INFORMATION_TYPE),
              std::vector<std::u16string>{u"teardown: owning handle closed"});
    EXPECT_FALSE(monitors().at(0).departed);
    EXPECT_EQ(sendControl(a, kStatus).reply.monitorPresent, 1u);
}

TEST_F(MonitorControl, APlugInBeforeTheAdapterExistsIsNotReady)
{
    // The fixture's device already has its adapter, so it has to go first. The failing status must
    // be set before start, since the adapter is set up while the device starts.
    closeBoth();
    sim::removeStartedDevice(instanceId);
    sim::setAdapterInitStatus(STATUS_UNSUCCESSFUL);
    start();
    const Answer answer = sendControl(a, kPlugIn, &kSixModes);
    EXPECT_EQ(answer.error, DWORD(ERROR_NOT_READY));
    EXPECT_TRUE(monitors().empty());
    // Being not ready is an ordinary answer: neither the failed adapter nor the refused plug-in
    // leaves an error entry.
    EXPECT_TRUE(driverLog(EVENTLOG_ERROR_TYPE).empty());
}

// The plug-in makes two system calls, creation and then arrival, and each is made to fail in turn.
// The caller gets ERROR_GEN_FAILURE both times; only the log tells which call failed and with what
// status.
TEST_F(MonitorControl, AFailedCreationOrArrivalIsLoggedAndLeavesNoMonitor)
{
    const struct
    {
        const char* call;
        const char16_t* entry;
        // A failed creation leaves no record. A failed arrival comes after the monitor was made,
        // so one record stays and must show that the driver had it depart.
        size_t made;
    } cases[] = {
        {"IddCxMonitorCreate",
         u"IddCxMonitorCreate(adapter,&create,&created) failed with 0xC0000001", 0},
        {"IddCxMonitorArrival", u"IddCxMonitorArrival failed with 0xC0000001", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Holds for one call only, so the plug-in by the other handle further down goes through.
        sim::failNext(c.call, DWORD(STATUS_UNSUCCESSFUL));
        const Answer answer = sendControl(a, kPlugIn, &kSixModes);
        EXPECT_EQ(answer.error, DWORD(ERROR_GEN_FAILURE));
        EXPECT_EQ(driverLog(EVENTLOG_ERROR_TYPE), std::vector<std::u16string>{c.entry});
        const std::vector<sim::MonitorRecord> made = monitors();
        ASSERT_EQ(made.size(), c.made);
        if (c.made != 0) {
            EXPECT_TRUE(made[0].departed);
        }
        EXPECT_EQ(sendControl(b, kStatus).reply.monitorPresent, 0u);
        // Nobody owns a monitor: another handle's plug-in makes one.
        EXPECT_TRUE(sendControl(b, kPlugIn, &kSixModes).ok);
        // The log is cleared along with the device, as the next case expects exactly one error
        // entry and would otherwise find this one's too.
        closeBoth();
        sim::removeStartedDevice(instanceId);
        sim::resetEventLog();
        start();
    }
}

TEST_F(MonitorControl, AFifthDevicesMonitorHasNoEdidAndTheSystemAsksForDefaultModes)
{
    // With the fixture's own device these four make five. The last gets no table slot, shown by
    // -1, and its monitor is then made without an EDID.
    std::vector<std::u16string> others;
    for (int i = 0; i < 4; ++i)
        others.push_back(startIddDevice());
    ASSERT_EQ(startedIddDevice(others.back())->tableSlot(), -1);
    const std::u16string fifth = others.back();
    const std::u16string path = sim::interfacePathOf(fifth);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const Answer answer = sendControl(handle, kPlugIn, &kSixModes);
    EXPECT_TRUE(answer.ok);
    const std::vector<sim::MonitorRecord> made = sim::monitorsOf(fifth);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].description.empty());
    // With no description to read, the system asks for default modes. The driver answers with the
    // modes of the plug-in request, so the six modes, the preferred index of 2 and the width of
    // 1920 come out as they do with an EDID.
    EXPECT_TRUE(made[0].askedDefaultModes);
    EXPECT_EQ(made[0].monitorModesStatus, STATUS_SUCCESS);
    EXPECT_EQ(made[0].monitorModes.size(), 6u);
    EXPECT_EQ(made[0].preferredMonitorMode, 2u);
    EXPECT_EQ(answer.reply.width, 1920u);
    close(handle);
}

} // namespace
} // namespace Vonari
