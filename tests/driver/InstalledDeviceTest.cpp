#include "HostedDriver.h"
#include "MonitorRequests.h"

#include "support/DriverPackageFile.h"
#include "support/LogCapture.h"
#include "windows/IddInterface.h"
#include "windows/VirtualDisplayInstaller.h"

#include <sim/DeviceTree.h>
#include <sim/DriverStore.h>
#include <sim/Machine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The device the installer makes, given the driver's package, runs the hosted driver as
// Windows runs it: its interface appears, a repair takes the device away and starts it again,
// and the removal takes the started device along.

namespace Vonari {
namespace {

// The driver's package file on disk, and the driver named for its service.
class InstalledDevice : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(packageFile.valid());
        sim::setPackageDriver(u"VonariIdd", DriverEntry);
    }

    const DriverPackageFile packageFile{QStringLiteral("VonariIdd.inf")};
    const WideString package = packageFile.path();
    LogCapture console;
};

TEST_F(InstalledDevice, StartsTheDriverRestartsItAndGoesWithItsRemoval)
{
    // The first adapter fails, so that the repair has something to mend.
    sim::setAdapterInitStatus(STATUS_UNSUCCESSFUL);

    ASSERT_TRUE(installVirtualDisplayDriver(package));
    WideString instanceId;
    ASSERT_TRUE(findDisplayDevice(instanceId));
    EXPECT_EQ(sim::startedDevices(), std::vector<std::u16string>{instanceId});
    ASSERT_NE(startedIddDevice(instanceId), nullptr);
    EXPECT_FALSE(startedIddDevice(instanceId)->hasAdapter());
    EXPECT_FALSE(iddInterfacePath().empty());
    EXPECT_EQ(iddInterfacePath(), sim::interfacePathOf(instanceId));

    sim::setAdapterInitStatus(STATUS_SUCCESS);
    ASSERT_TRUE(repairVirtualDisplay());
    EXPECT_EQ(sim::startedDevices(), std::vector<std::u16string>{instanceId});
    EXPECT_TRUE(startedIddDevice(instanceId)->hasAdapter());

    // Installing again leaves the running device as it is.
    ASSERT_TRUE(installVirtualDisplayDriver(package));
    EXPECT_EQ(sim::startedDevices(), std::vector<std::u16string>{instanceId});

    ASSERT_TRUE(uninstallVirtualDisplayDriver(package));
    EXPECT_TRUE(sim::startedDevices().empty());
    EXPECT_TRUE(iddInterfacePath().empty());
    EXPECT_TRUE(sim::devices().empty());
    EXPECT_TRUE(sim::driverStore().empty());
    EXPECT_EQ(console.output(), "virtual display driver installed\n"
                                "virtual display device restarted\n"
                                "virtual display device already present\n"
                                "virtual display driver installed\n");
    EXPECT_EQ(console.errors(), "");
}

// A repair with the device in use: the handles open on it see it go, the monitor they plugged
// in departs, and a handle opened afterwards reaches the device started again.
TEST_F(InstalledDevice, ARepairTakesTheDeviceFromItsOpenHandles)
{
    ASSERT_TRUE(installVirtualDisplayDriver(package));
    WideString instanceId;
    ASSERT_TRUE(findDisplayDevice(instanceId));
    const auto open = [&] {
        return CreateFileW(iddInterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    };
    const HANDLE before = open();
    ASSERT_NE(before, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(sendControl(before, IOCTL_IDD_PLUG_IN, &kSixModes).ok);

    ASSERT_TRUE(repairVirtualDisplay());
    EXPECT_FALSE(sendControl(before, IOCTL_IDD_STATUS).ok);
    const HANDLE after = open();
    ASSERT_NE(after, INVALID_HANDLE_VALUE);
    const Answer status = sendControl(after, IOCTL_IDD_STATUS);
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.reply.monitorPresent, 0u);
    EXPECT_TRUE(startedIddDevice(instanceId)->hasAdapter());
    EXPECT_EQ(sim::devices().at(0).restarts, 1u);
    CloseHandle(before);
    CloseHandle(after);
    EXPECT_EQ(console.errors(), "");
}

// A device whose driver does not start stays, with a start problem, for a repair to find.
TEST_F(InstalledDevice, ADriverThatFailsToStartLeavesTheDeviceWithAProblem)
{
    sim::failNext("WdfDeviceCreate", ERROR_GEN_FAILURE);
    ASSERT_TRUE(installVirtualDisplayDriver(package));
    EXPECT_TRUE(sim::startedDevices().empty());
    const std::vector<sim::Device> devices = sim::devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(devices[0].present);
    EXPECT_TRUE(devices[0].hasProblem);
    EXPECT_EQ(devices[0].problem, ULONG(CM_PROB_FAILED_START));
    WideString instanceId;
    EXPECT_TRUE(findDisplayDevice(instanceId));
}

} // namespace
} // namespace Vonari
