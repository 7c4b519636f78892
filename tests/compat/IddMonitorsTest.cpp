/*
 * Drives the IddCx monitor calls as a display driver would and compares the answers with the
 * records the simulated system keeps. The fixture starts a device with TestDriver and prepares a
 * valid monitor info and one mode, which the tests alter before calling create and update. A
 * monitor has to be created, then arrive, and only then takes mode updates until it departs. A
 * mode update calls back into the driver's commit handler on another thread, which may touch a
 * test's locals.
 */
#include "TestDriver.h"

#include <iddcx.h>
#include <ntstatus.h>
#include <sim/DriverHost.h>
#include <sim/Monitors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

// The system's side of a driver's monitor: what it keeps of a monitor and refuses, and its
// calls back into the driver, made from a thread of its own within a time limit.

namespace Vonari {
namespace {

using namespace std::chrono_literals;

class IddMonitors : public testing::Test
{
protected:
    void SetUp() override
    {
        const sim::StartedDevice started = sim::startDevice(TestDriver::entry);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // started device.
        ASSERT_EQ(started.status, STATUS_SUCCESS);
        instanceId = started.instanceId;
        info.Size = sizeof info;
        info.MonitorType = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL;
        info.MonitorContainerId = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
        info.MonitorDescription.Size = sizeof info.MonitorDescription;
        // The type is EDID but there are no bytes yet; a monitor made from this info as it stands
        // is accepted.
        info.MonitorDescription.Type = IDDCX_MONITOR_DESCRIPTION_TYPE_EDID;
        mode.Size = sizeof mode;
        mode.TargetVideoSignalInfo.targetVideoSignalInfo.activeSize = {800, 600};
    }

    void TearDown() override
    {
        // The handlers capture locals of a test by reference, so none may stay installed after the
        // test.
        TestDriver::setCommitHandler({});
        TestDriver::takeEvents();
    }

    NTSTATUS create(IDDCX_MONITOR& monitor)
    {
        const IDARG_IN_MONITORCREATE in{nullptr, &info};
        IDARG_OUT_MONITORCREATE out{};
        const NTSTATUS status = IddCxMonitorCreate(TestDriver::adapter(), &in, &out);
        monitor = out.MonitorObject;
        return status;
    }

    // The fixture holds a single mode, so count can be 1, or 0 to offer an empty list.
    NTSTATUS update(IDDCX_MONITOR monitor, UINT count = 1)
    {
        const IDARG_IN_UPDATEMODES in{IDDCX_UPDATE_REASON_OTHER, count, &mode};
        return IddCxMonitorUpdateModes(monitor, &in);
    }

    std::u16string instanceId;
    IDDCX_MONITOR_INFO info{};
    IDDCX_TARGET_MODE mode{};
};

TEST_F(IddMonitors, KeepsTheDescriptionReportsTheArrivalAndCommitsTheModesAnUpdateCarries)
{
    std::vector<BYTE> edid(256, 0x5A);
    info.MonitorDescription.DataSize = UINT(edid.size());
    info.MonitorDescription.pData = edid.data();
    IDDCX_MONITOR monitor = nullptr;
    ASSERT_EQ(create(monitor), STATUS_SUCCESS);
    // The driver's buffer is overwritten after creation; the record must still hold 0x5A, so the
    // system needs a copy of its own.
    edid.assign(256, 0);

    std::vector<UINT> commits;
    TestDriver::setCommitHandler([&](UINT paths) { commits.push_back(paths); });
    IDARG_OUT_MONITORARRIVAL arrival{};
    ASSERT_EQ(IddCxMonitorArrival(monitor, &arrival), STATUS_SUCCESS);
    EXPECT_NE(arrival.OsAdapterLuid.LowPart, 0u);
    // The tests' driver answers no mode questions: there is nothing to commit.
    EXPECT_TRUE(commits.empty());
    ASSERT_EQ(update(monitor), STATUS_SUCCESS);
    // The commit is already visible when the update returns: the call waits for the driver's
    // callback.
    EXPECT_EQ(commits, std::vector<UINT>{1});

    const std::vector<sim::MonitorRecord> made = sim::monitorsOf(instanceId);
    ASSERT_EQ(made.size(), 1u);
    const sim::MonitorRecord& record = made[0];
    EXPECT_EQ(record.handle, monitor);
    EXPECT_EQ(record.description, std::vector<BYTE>(256, 0x5A));
    EXPECT_EQ(record.type, DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL);
    EXPECT_TRUE(IsEqualGUID(record.containerId, info.MonitorContainerId));
    EXPECT_TRUE(record.arrived);
    EXPECT_EQ(record.adapterLuid.LowPart, arrival.OsAdapterLuid.LowPart);
    EXPECT_EQ(record.targetId, arrival.OsTargetId);
    // The driver was asked for its modes once, at the arrival, and its refusal did not make the
    // arrival fail.
    EXPECT_EQ(record.modeQueries, 1u);
    EXPECT_EQ(record.monitorModesStatus, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(record.modeUpdates, 1u);
    ASSERT_TRUE(record.pathCommitted);
    EXPECT_EQ(record.committedSignal.activeSize.cx, 800u);

    EXPECT_EQ(IddCxMonitorDeparture(monitor), STATUS_SUCCESS);
    // Departure is final: a second departure, an update and a new arrival are each refused, while
    // the record stays and is marked as departed.
    EXPECT_EQ(IddCxMonitorDeparture(monitor), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(update(monitor), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(IddCxMonitorArrival(monitor, &arrival), STATUS_INVALID_DEVICE_STATE);
    EXPECT_TRUE(sim::monitorsOf(instanceId)[0].departed);
}

TEST_F(IddMonitors, RefusesWhatTheSystemRefuses)
{
    BYTE edid[128]{};
    // Each case spoils one aspect of a valid info, so a refusal can be put down to that aspect.
    // The lambdas capture nothing and so convert to plain function pointers.
    const struct
    {
        const char* name;
        void (*change)(IDDCX_MONITOR_INFO&, BYTE*);
    } cases[] = {
        {"an info of another size", [](auto& i, BYTE*) { i.Size = 8; }},
        {"a description of another size",
         [](auto& i, BYTE*) { i.MonitorDescription.Size = 4; }},
        {"an EDID that is not whole blocks",
         [](auto& i, BYTE* e) {
             // EDID data comes in blocks of 128 bytes, and 100 is not a multiple of that.
             i.MonitorDescription = {sizeof i.MonitorDescription,
                                     IDDCX_MONITOR_DESCRIPTION_TYPE_EDID, 100, e};
         }},
        {"data without its bytes",
         [](auto& i, BYTE*) { i.MonitorDescription.DataSize = 128; }},
        {"bytes of no type",
         [](auto& i, BYTE* e) {
             i.MonitorDescription = {sizeof i.MonitorDescription,
                                     IDDCX_MONITOR_DESCRIPTION_TYPE_UNINITIALIZED, 128, e};
         }},
        {"a connector past the adapter's monitors", [](auto& i, BYTE*) { i.ConnectorIndex = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The info is put back after each case, so that one change cannot cause the refusal
        // expected of the next.
        const IDDCX_MONITOR_INFO kept = info;
        c.change(info, edid);
        IDDCX_MONITOR monitor = nullptr;
        EXPECT_EQ(create(monitor), STATUS_INVALID_PARAMETER);
        info = kept;
    }
    EXPECT_TRUE(sim::monitorsOf(instanceId).empty());

    IDDCX_MONITOR monitor = nullptr;
    ASSERT_EQ(create(monitor), STATUS_SUCCESS);
    EXPECT_EQ(update(monitor), STATUS_INVALID_DEVICE_STATE) << "before its arrival";
    IDARG_OUT_MONITORARRIVAL arrival{};
    ASSERT_EQ(IddCxMonitorArrival(monitor, &arrival), STATUS_SUCCESS);
    EXPECT_EQ(update(monitor, 0), STATUS_INVALID_PARAMETER);
    mode.Size = 0;
    EXPECT_EQ(update(monitor), STATUS_INVALID_PARAMETER);
    // Refused updates are not counted, neither the empty one nor the one with a bad mode size.
    EXPECT_EQ(sim::monitorsOf(instanceId)[0].modeUpdates, 0u);
}

// A driver that calls the class extension while holding a lock its callback takes: the call
// comes back late instead of hanging, and the callback runs once the lock is let go.
TEST_F(IddMonitors, ACallbackThatCannotRunInTimeComesBackLate)
{
    // A short limit keeps the test quick, since the first update below has to run into it.
    sim::setDriverCallLimit(50ms);
    IDDCX_MONITOR monitor = nullptr;
    ASSERT_EQ(create(monitor), STATUS_SUCCESS);
    IDARG_OUT_MONITORARRIVAL arrival{};
    ASSERT_EQ(IddCxMonitorArrival(monitor, &arrival), STATUS_SUCCESS);
    std::mutex driverLock;
    UINT committed = 0;
    TestDriver::setCommitHandler([&](UINT paths) {
        std::lock_guard guard(driverLock);
        committed = paths;
    });
    {
        // The callback runs on another thread and waits for this lock while update waits for the
        // callback. After 50 ms update gives up with a timeout, and the end of the block lets the
        // callback go on.
        std::lock_guard held(driverLock);
        EXPECT_EQ(update(monitor), STATUS_IO_TIMEOUT);
        EXPECT_EQ(sim::lateDriverCalls(), 1u);
    }
    // The late call is still the system's: the next one waits behind it.
    sim::setDriverCallLimit(sim::driverCallLimit() * 100);
    EXPECT_EQ(update(monitor), STATUS_SUCCESS);
    // committed is written under this lock on another thread, so it is read under it too.
    std::lock_guard guard(driverLock);
    EXPECT_EQ(committed, 1u);
}

} // namespace
} // namespace Vonari
