/*
 * Sends the client's control requests to the real driver code on a simulated machine and checks
 * both the client's answers and the monitors the system then has. A test opens a handle, attaches
 * a mode list, asks for the status and detaches; the monitor belongs to the handle that plugged it
 * in and goes when that handle closes. The fixture captures the log for the whole test, so
 * successful paths can also be held to an empty error text.
 */
#include "windows/IddControl.h"

#include "Driver.h"
#include "support/LogCapture.h"

#include <ntstatus.h>
#include <sim/DriverHost.h>
#include <sim/Machine.h>
#include <sim/Monitors.h>
#include <sim/SwapChains.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

// The control client against the real driver, hosted by the simulated machine: the request a
// mode list becomes, the monitor's life through the client's calls, and the failure lines.

namespace Vonari {
namespace {

// A started driver and the client's handles on it. The monitors get no swap-chain: these
// tests are about the control requests, not the frames.
class IddControlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the device starts, so the hold is in place for any monitor plugged in
        // later.
        sim::holdSwapChains();
        const sim::StartedDevice started = sim::startDevice(DriverEntry);
        ASSERT_EQ(started.status, STATUS_SUCCESS);
        instanceId = started.instanceId;
    }

    void TearDown() override
    {
        // Runs for handles a test left closed too, so closing INVALID_HANDLE_VALUE must be
        // harmless. The count of late calls is read after both closes, to include what they set
        // off.
        closeIddControl(control);
        closeIddControl(other);
        EXPECT_EQ(sim::lateDriverCalls(), 0u);
    }

    // Returns the records by value, and departed monitors stay in the list, so its size is the
    // number of monitors plugged in so far.
    std::vector<sim::MonitorRecord> monitors() const { return sim::monitorsOf(instanceId); }

    std::u16string instanceId;
    HANDLE control = INVALID_HANDLE_VALUE;
    HANDLE other = INVALID_HANDLE_VALUE;
    LogCapture log;
};

std::vector<DisplayMode> manyModes(int count)
{
    std::vector<DisplayMode> modes;
    // Each size differs from the others, so a wrong index is noticed: entry 3 is 800 + 48 by 600 +
    // 24, or 848 by 624.
    for (int i = 0; i < count; ++i)
        modes.push_back({800 + 16 * i, 600 + 8 * i, false});
    return modes;
}

struct ModeSetCase
{
    const char* name;
    std::vector<DisplayMode> modes;
    // The index as the caller gives it; the field named preferred below is the one that must be
    // sent.
    int preferredIndex;
    uint32_t count;
    uint32_t preferred;
    // The preferred entry as sent, which the system commits.
    uint32_t width;
    uint32_t height;
};

// Index 35 exists in the list of 40 but not among the 32 sent, so it falls back to 0, as a
// negative one does. A high-density entry is sent at twice its size: 1584 by 1184 becomes 3168 by
// 2368.
const ModeSetCase kModeSets[] = {
    {"forty entries send the first 32", manyModes(40), 3, 32, 3, 848, 624},
    {"a preferred index beyond those sent", manyModes(40), 35, 32, 0, 800, 600},
    {"a negative preferred index", manyModes(40), -1, 32, 0, 800, 600},
    {"the last entry preferred", manyModes(3), 2, 3, 2, 832, 616},
    {"a high-density entry at its backing size",
     {{1920, 1080, false}, {1584, 1184, true}},
     1,
     2,
     1,
     3168,
     2368},
};

TEST_F(IddControlTest, ModeListsBecomeTheRequestTheDriverTakes)
{
    ASSERT_TRUE(openIddControl(control));
    for (const ModeSetCase& c : kModeSets) {
        SCOPED_TRACE(c.name);
        // The request is built directly to look at its fields; the attach below then sends the
        // same list through the driver.
        const ModeSetRequest request = buildModeSet(c.modes, c.preferredIndex);
        EXPECT_EQ(request.version, 2u);
        EXPECT_EQ(request.count, c.count);
        EXPECT_EQ(request.preferredIndex, c.preferred);
        EXPECT_EQ(request.reserved, 0u);
        for (uint32_t i = 0; i < kIddMaxModes; ++i) {
            // Entries past the count must be zero. The comparison is on raw bytes, so a stale
            // value in an unused entry would fail it.
            const ModeEntry expected =
                i < c.count ? ModeEntry{uint32_t(c.modes[i].backingWidth()),
                                        uint32_t(c.modes[i].backingHeight()), 60, 1}
                            : ModeEntry{};
            EXPECT_EQ(std::memcmp(&request.modes[i], &expected, sizeof expected), 0) << i;
        }
        EXPECT_EQ(request.modes[c.preferred].width, c.width);
        EXPECT_EQ(request.modes[c.preferred].height, c.height);

        // A new monitor each time: the system commits its preferred mode.
        EXPECT_TRUE(iddAttach(control, c.modes, c.preferredIndex));
        IddStatusReply reply;
        ASSERT_TRUE(iddStatus(control, reply));
        EXPECT_EQ(reply.monitorPresent, 1u);
        EXPECT_EQ(reply.width, c.width);
        EXPECT_EQ(reply.height, c.height);
        // Guards the call to back(), which is undefined on an empty vector.
        ASSERT_FALSE(monitors().empty());
        EXPECT_EQ(monitors().back().targetModes.size(), c.count);
        EXPECT_TRUE(iddDetach(control));
    }
    // One monitor per case, since each detach leaves a departed record behind.
    EXPECT_EQ(monitors().size(), std::size(kModeSets));
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddControlTest, AttachStatusAndDetach)
{
    ASSERT_TRUE(openIddControl(control));
    const HANDLE opened = control;
    // Open already: the same handle.
    EXPECT_TRUE(openIddControl(control));
    EXPECT_EQ(control, opened);

    EXPECT_TRUE(iddAttach(control, {{1280, 720, false}, {1920, 1080, false}}, 1));
    IddStatusReply reply;
    ASSERT_TRUE(iddStatus(control, reply));
    ASSERT_EQ(monitors().size(), 1u);
    // A copy, because the vector that monitors() returns is gone at the end of the statement.
    const sim::MonitorRecord monitor = monitors().front();
    EXPECT_EQ(reply.monitorPresent, 1u);
    EXPECT_EQ(reply.width, 1920u);
    EXPECT_EQ(reply.height, 1080u);
    // The target id and adapter LUID identify the monitor to the system, so they must match its
    // own record.
    EXPECT_EQ(reply.targetId, monitor.targetId);
    EXPECT_EQ(reply.adapterLuidLow, monitor.adapterLuid.LowPart);
    EXPECT_EQ(reply.adapterLuidHigh, monitor.adapterLuid.HighPart);

    EXPECT_TRUE(iddDetach(control));
    EXPECT_TRUE(monitors().front().departed);
    ASSERT_TRUE(iddStatus(control, reply));
    EXPECT_EQ(reply.monitorPresent, 0u);
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddControlTest, PlugInWhileAnotherHandleOwnsTheMonitorFails)
{
    ASSERT_TRUE(openIddControl(control));
    ASSERT_TRUE(openIddControl(other));
    ASSERT_TRUE(iddAttach(control, displayModeList(), 0));
    EXPECT_FALSE(iddAttach(other, {{2560, 1600, false}}, 0));
    // Nor may it unplug the monitor.
    EXPECT_FALSE(iddDetach(other));
    // 170 is ERROR_BUSY for the plug-in and 5 is ERROR_ACCESS_DENIED for the unplug. The refused
    // calls leave the first monitor in place.
    EXPECT_EQ(log.errors(), "virtual display ioctl 80002000 failed: 170\n"
                            "virtual display ioctl 80002004 failed: 5\n");
    IddStatusReply reply;
    // Status is open to a handle that does not own the monitor, unlike the two calls above.
    ASSERT_TRUE(iddStatus(other, reply));
    EXPECT_EQ(reply.monitorPresent, 1u);
    EXPECT_EQ(monitors().size(), 1u);
}

TEST_F(IddControlTest, ARequestToADeviceThatWentAwayFails)
{
    ASSERT_TRUE(openIddControl(control));
    sim::removeStartedDevice(instanceId);
    IddStatusReply reply;
    EXPECT_FALSE(iddStatus(control, reply));
    // The handle is still open, so the request is sent and fails with 22, ERROR_BAD_COMMAND.
    EXPECT_EQ(log.errors(), "virtual display ioctl 8000200c failed: 22\n");
}

TEST_F(IddControlTest, DetachWithoutAMonitorSucceeds)
{
    ASSERT_TRUE(openIddControl(control));
    // Unplugging with nothing plugged in counts as success, so callers may detach without asking
    // first.
    EXPECT_TRUE(iddDetach(control));
    EXPECT_TRUE(monitors().empty());
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddControlTest, AnEmptyListSendsNothing)
{
    ASSERT_TRUE(openIddControl(control));
    int requests = 0;
    // Counts the requests answered. Zero shows that the client turned the empty list down itself,
    // without a round trip or a log line.
    sim::setIoControlReplyHook([&](DWORD, std::span<std::byte>) { ++requests; });
    EXPECT_FALSE(iddAttach(control, {}, 0));
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(monitors().empty());
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddControlTest, NoHandleSendsNothing)
{
    int requests = 0;
    sim::setIoControlReplyHook([&](DWORD, std::span<std::byte>) { ++requests; });
    IddStatusReply reply;
    // The fixture's handle was not opened and is still INVALID_HANDLE_VALUE.
    EXPECT_FALSE(iddStatus(control, reply));
    EXPECT_FALSE(iddAttach(control, displayModeList(), 0));
    EXPECT_FALSE(iddDetach(control));
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddControlTest, ADriverWithoutItsInterfaceIsNotInstalled)
{
    // Removes the device SetUp started, so the search for its interface finds none.
    sim::removeStartedDevice(instanceId);
    EXPECT_FALSE(openIddControl(control));
    EXPECT_EQ(control, INVALID_HANDLE_VALUE);
    EXPECT_EQ(log.errors(), "virtual display driver is not installed\n");
}

TEST_F(IddControlTest, AnOpenTheSystemRefuses)
{
    // The interface is found but opening it fails, which gives a different message from a missing
    // driver.
    sim::failNext("CreateFileW", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(openIddControl(control));
    EXPECT_EQ(control, INVALID_HANDLE_VALUE);
    EXPECT_EQ(log.errors(), "cannot open virtual display driver: 5\n");
}

TEST_F(IddControlTest, AReplyOfAnotherVersionFails)
{
    ASSERT_TRUE(openIddControl(control));
    ASSERT_TRUE(iddAttach(control, displayModeList(), 0));
    // Set after the attach, which needs a genuine reply. It overwrites the version at the start of
    // each later reply with 3.
    sim::setIoControlReplyHook([](DWORD, std::span<std::byte> reply) {
        const uint32_t version = 3;
        ASSERT_GE(reply.size(), sizeof version);
        std::memcpy(reply.data(), &version, sizeof version);
    });
    IddStatusReply reply;
    EXPECT_FALSE(iddStatus(control, reply));
    // The driver did unplug the monitor, but the client cannot trust a reply it cannot read.
    EXPECT_FALSE(iddDetach(control));
    // One line per call: the version is checked on the unplug reply as well as on the status
    // reply.
    EXPECT_EQ(log.errors(), "virtual display driver speaks protocol 3, expected 2\n"
                            "virtual display driver speaks protocol 3, expected 2\n");
}

TEST_F(IddControlTest, ClosingTheHandleUnplugsTheMonitor)
{
    ASSERT_TRUE(openIddControl(control));
    ASSERT_TRUE(iddAttach(control, displayModeList(), 0));
    // No detach comes first: the close alone must make the driver unplug the monitor, which also
    // covers a client that exits without detaching.
    closeIddControl(control);
    EXPECT_EQ(control, INVALID_HANDLE_VALUE);
    ASSERT_EQ(monitors().size(), 1u);
    EXPECT_TRUE(monitors().front().departed);

    // Another handle finds no monitor and may plug one in.
    ASSERT_TRUE(openIddControl(other));
    IddStatusReply reply;
    ASSERT_TRUE(iddStatus(other, reply));
    EXPECT_EQ(reply.monitorPresent, 0u);
    EXPECT_TRUE(iddAttach(other, displayModeList(), 0));
    EXPECT_EQ(log.errors(), "");
}

} // namespace
} // namespace Vonari
