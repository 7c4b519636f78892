/*
 * Starts devices on the simulated machine and looks at the state the driver keeps for them. The
 * tests cover how table slots are handed out and reused, when a D0 entry makes an adapter, which
 * capabilities that adapter gets, and what a failed allocation leaves behind. Devices are known by
 * instance id; startedIddDevice leads from the id to the driver's object.
 */
#include "FailingAllocation.h"
#include "HostedDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Devices of the driver: the table of four, the adapter's initialisation on D0 entry, and a
// device whose state cannot be allocated.

namespace Vonari {
namespace {

// Returns -2 when no started device has this id, which keeps that case apart from the -1 of a
// running device without a slot.
int32_t slotOf(std::u16string_view instanceId)
{
    const IddDevice* device = startedIddDevice(instanceId);
    return device != nullptr ? device->tableSlot() : -2;
}

// The fifth device still starts; being outside the table shows only in its slot of -1.
TEST(DriverDevices, TheFirstFourTakeSlotsInOrderAndTheFifthGetsNone)
{
    std::vector<int32_t> slots;
    for (int i = 0; i < 5; ++i)
        slots.push_back(slotOf(startIddDevice()));
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 1, 2, 3, -1}));
}

// Removing the second device frees slot 1, and the new device takes it rather than slot 3. The
// slots of the devices that stay do not shift.
TEST(DriverDevices, ARemovedDevicesSlotGoesToTheNextDevice)
{
    const std::u16string first = startIddDevice();
    const std::u16string second = startIddDevice();
    const std::u16string third = startIddDevice();
    sim::removeStartedDevice(second);
    EXPECT_EQ(slotOf(startIddDevice()), 1);
    EXPECT_EQ(slotOf(first), 0);
    EXPECT_EQ(slotOf(third), 2);
}

// The system finishes each adapter's initialisation before the driver has the adapter in hand;
// the finish counts all the same, without an entry.
TEST(DriverDevices, ASecondD0EntryMakesNoSecondAdapter)
{
    const std::u16string device = startIddDevice();
    EXPECT_TRUE(startedIddDevice(device)->hasAdapter());
    EXPECT_TRUE(driverLog(EVENTLOG_ERROR_TYPE).empty());
    EXPECT_EQ(sim::enterD0(device), STATUS_SUCCESS);
    EXPECT_EQ(sim::adaptersMade(device), 1u);
    EXPECT_TRUE(startedIddDevice(device)->hasAdapter());
}

// A failed initialisation does not fail the start, unlike a failing IddCxAdapterInitAsync call.
// The device keeps running without an adapter, and the count of 2 includes the failed attempt.
TEST(DriverDevices, AFailedAdapterInitLeavesNoAdapterAndTheNextD0EntryRetries)
{
    sim::setAdapterInitStatus(STATUS_UNSUCCESSFUL);
    const std::u16string device = startIddDevice();
    EXPECT_FALSE(startedIddDevice(device)->hasAdapter());
    sim::setAdapterInitStatus(STATUS_SUCCESS);
    EXPECT_EQ(sim::enterD0(device), STATUS_SUCCESS);
    EXPECT_EQ(sim::adaptersMade(device), 2u);
    EXPECT_TRUE(startedIddDevice(device)->hasAdapter());
    EXPECT_TRUE(driverLog(EVENTLOG_ERROR_TYPE).empty());
}

TEST(DriverDevices, TheAdapterIsMadeWithTheDevicesCapabilities)
{
    const sim::AdapterCaps caps = sim::lastAdapterCaps(startIddDevice());
    EXPECT_EQ(caps.flags, IDDCX_ADAPTER_FLAGS_USE_SMALLEST_MODE);
    EXPECT_EQ(caps.maxDisplayPipelineRate, 995'328'000u);
    EXPECT_EQ(caps.maxMonitorsSupported, 1u);
    EXPECT_EQ(caps.transmissionType, IDDCX_TRANSMISSION_TYPE(3));
    EXPECT_EQ(caps.friendlyName, u"Brevane Link");
    EXPECT_EQ(caps.modelName, u"Brevane Link Display");
    EXPECT_EQ(caps.manufacturerName, u"Brevane Computer Co.");
    for (const IDDCX_ENDPOINT_VERSION& version : {caps.hardwareVersion, caps.firmwareVersion}) {
        EXPECT_EQ(version.Size, sizeof(IDDCX_ENDPOINT_VERSION));
        EXPECT_EQ(version.MajorVer, 1u);
        EXPECT_EQ(version.MinorVer, 0u);
        EXPECT_EQ(version.Build, 0u);
        EXPECT_EQ(version.SKU, 0u);
    }
    EXPECT_EQ(caps.gammaSupport, IDDCX_FEATURE_IMPLEMENTATION(1));
}

TEST(DriverDevices, AStateThatCannotBeAllocatedFailsTheAddWithoutAnEntry)
{
    // Has to come right before the start, because the next non-throwing allocation on this thread
    // uses the failure up.
    failNextNothrowAllocation();
    // Started through sim directly because the status of the failed start is needed.
    const sim::StartedDevice started = sim::startDevice(DriverEntry);
    EXPECT_EQ(started.status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(sim::startedDevices().empty());
    EXPECT_TRUE(sim::eventLog().empty());
    // It held no slot.
    EXPECT_EQ(slotOf(startIddDevice()), 0);
}

} // namespace
} // namespace Vonari
