/*
 * Drives one monitor of the test driver through the simulated display stack and checks what the
 * system and the driver each see of its swap-chains. The fixture starts a device, creates a
 * monitor and announces its arrival; a test then commits a mode, after which the system assigns a
 * swap-chain unless assignment is held. Tests compare two views of the same events: the strings
 * TestDriver logs and the records sim::swapChainsOf gives for the device. Whether the driver keeps
 * a swap-chain or refuses it is a switch in TestDriver, so a test sets it before the commit.
 */
#include "TestDriver.h"
#include "windows/ComRef.h"

#include <d3d11.h>
#include <dxgi.h>
#include <handleapi.h>
#include <iddcx.h>
#include <ntstatus.h>
#include <sim/Direct3D.h>
#include <sim/DriverHost.h>
#include <sim/Machine.h>
#include <sim/SwapChains.h>
#include <synchapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The system's swap-chains for a driver's monitor: when it assigns and unassigns them, and
// what its calls hand out of the desktop a test scripts.

namespace Vonari {
namespace {

// One started device and one arrived monitor per test. The sim calls about the device are keyed by
// instanceId, while the IddCx calls take the monitor handle.
class IddSwapChains : public testing::Test
{
protected:
    void SetUp() override
    {
        // The steps build on one another: the adapter exists once the device has started, and the
        // arrival needs the monitor object from the create call. An ASSERT therefore ends the
        // set-up at the first failure.
        const sim::StartedDevice started = sim::startDevice(TestDriver::entry);
        ASSERT_EQ(started.status, STATUS_SUCCESS);
        instanceId = started.instanceId;
        IDDCX_MONITOR_INFO info{};
        // IddCx structures carry their own size, and the nested description needs its size as well
        // as the outer one.
        info.Size = sizeof info;
        info.MonitorDescription.Size = sizeof info.MonitorDescription;
        const IDARG_IN_MONITORCREATE in{nullptr, &info};
        IDARG_OUT_MONITORCREATE out{};
        ASSERT_EQ(IddCxMonitorCreate(TestDriver::adapter(), &in, &out), STATUS_SUCCESS);
        monitor = out.MonitorObject;
        IDARG_OUT_MONITORARRIVAL arrival{};
        ASSERT_EQ(IddCxMonitorArrival(monitor, &arrival), STATUS_SUCCESS);
        // Drops what the start logged, so the first takeEvents of a test holds only what that test
        // caused.
        TestDriver::takeEvents();
    }

    void TearDown() override
    {
        // The switch lives in TestDriver and outlasts the fixture. Left on, it would change
        // ARefusedSwapChainGoesBackAtOnce, which counts on the driver refusing.
        TestDriver::keepSwapChains(false);
        TestDriver::takeEvents();
        sim::removeStartedDevice(instanceId);
    }

    // A mode update: the system commits the monitor's path, and a swap-chain follows.
    NTSTATUS commit()
    {
        IDDCX_TARGET_MODE mode{};
        mode.Size = sizeof mode;
        mode.TargetVideoSignalInfo.targetVideoSignalInfo.activeSize = {800, 600};
        const IDARG_IN_UPDATEMODES in{IDDCX_UPDATE_REASON_OTHER, 1, &mode};
        // The status is that of the update alone: it is STATUS_SUCCESS even when the driver then
        // refuses the swap-chain.
        return IddCxMonitorUpdateModes(monitor, &in);
    }

    std::u16string instanceId;
    IDDCX_MONITOR monitor = nullptr;
};

// With the keep switch off the driver answers the assignment with STATUS_NOT_SUPPORTED, and the
// record shows the swap-chain handed back without the test deleting anything.
TEST_F(IddSwapChains, ARefusedSwapChainGoesBackAtOnce)
{
    ASSERT_EQ(commit(), STATUS_SUCCESS);
    const std::vector<sim::SwapChainRecord> made = sim::swapChainsOf(instanceId);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].assignStatus, STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(made[0].handedBack);
}

// Takes the assignment apart from the commit: while swap-chains are held the commit leaves the
// list empty, and each assignSwapChain call then adds one record.
TEST_F(IddSwapChains, HeldSwapChainsAreAssignedOnlyWhenATestSays)
{
    TestDriver::keepSwapChains(true);
    sim::holdSwapChains();
    ASSERT_EQ(commit(), STATUS_SUCCESS);
    EXPECT_TRUE(sim::swapChainsOf(instanceId).empty());
    ASSERT_EQ(sim::assignSwapChain(instanceId), STATUS_SUCCESS);
    // Remembered now, because lastSwapChain names the newer one after the next assignment and this
    // object still has to be deleted at the end.
    const IDDCX_SWAPCHAIN first = TestDriver::lastSwapChain().hSwapChain;
    ASSERT_EQ(sim::assignSwapChain(instanceId), STATUS_SUCCESS);
    // The one before is unassigned first; giving it back is the driver's part.
    EXPECT_EQ(TestDriver::takeEvents(), (std::vector<std::string>{"assign", "unassign", "assign"}));
    const std::vector<sim::SwapChainRecord> made = sim::swapChainsOf(instanceId);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0].unassigned);
    EXPECT_FALSE(made[1].unassigned);
    ASSERT_EQ(sim::unassignSwapChain(instanceId), STATUS_SUCCESS);
    EXPECT_EQ(TestDriver::takeEvents(), std::vector<std::string>{"unassign"});
    // Unassigned and handed back are separate states. Both swap-chains are unassigned by now;
    // deleting the newer one first shows that a deletion marks its own record and leaves the other
    // alone.
    WdfObjectDelete(reinterpret_cast<WDFOBJECT>(TestDriver::lastSwapChain().hSwapChain));
    EXPECT_TRUE(sim::swapChainsOf(instanceId)[1].handedBack);
    EXPECT_FALSE(sim::swapChainsOf(instanceId)[0].handedBack);
    WdfObjectDelete(reinterpret_cast<WDFOBJECT>(first));
    EXPECT_TRUE(sim::swapChainsOf(instanceId)[0].handedBack);
}

// The script is used up one step per acquire: a pause answers E_PENDING, a failure its own code,
// and a frame S_OK with the metadata that was scripted.
TEST_F(IddSwapChains, EachAcquireTakesTheNextStepOfTheScript)
{
    TestDriver::keepSwapChains(true);
    // Chosen before the commit, since the adapter's LUID is handed to the driver as part of the
    // assignment.
    sim::setRenderAdapter({0x2000, 0});
    ASSERT_EQ(commit(), STATUS_SUCCESS);
    EXPECT_EQ(TestDriver::takeEvents(), std::vector<std::string>{"assign"});
    const IDARG_IN_SETSWAPCHAIN given = TestDriver::lastSwapChain();
    EXPECT_EQ(given.RenderAdapterLuid.LowPart, 0x2000u);
    const IDDCX_SWAPCHAIN chain = given.hSwapChain;

    IDARG_OUT_RELEASEANDACQUIREBUFFER frame{};
    // Nothing is handed out before the driver sets its device.
    EXPECT_EQ(IddCxSwapChainReleaseAndAcquireBuffer(chain, &frame), DXGI_ERROR_INVALID_CALL);
    ComRef<ID3D11Device> device;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, device.put(), nullptr, nullptr),
              S_OK);
    ComRef<IDXGIDevice> dxgiDevice;
    ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(dxgiDevice.put())), S_OK);
    const IDARG_IN_SWAPCHAINSETDEVICE set{dxgiDevice.get()};
    ASSERT_EQ(IddCxSwapChainSetDevice(chain, &set), S_OK);
    // With a device set but nothing scripted, the acquire has no frame to give and the event stays
    // unsignalled. The zero timeout only polls it.
    EXPECT_EQ(IddCxSwapChainReleaseAndAcquireBuffer(chain, &frame), E_PENDING);
    EXPECT_EQ(WaitForSingleObject(given.hNextSurfaceAvailable, 0), DWORD(WAIT_TIMEOUT));

    // A 4 x 2 frame whose bytes are all 0x3C. At four bytes a pixel the comparison below covers 4
    // * 2 * 4 = 32 bytes.
    sim::DesktopStep shown = sim::desktopFrame(4, 2, 0x3C, {{0, 0, 1, 1}, {1, 0, 2, 1}, {3, 1, 4, 2}});
    shown.moveRegions = 2;
    shown.protectedSurface = true;
    sim::writeDesktop(instanceId, sim::desktopPause());
    sim::writeDesktop(instanceId, sim::desktopFailure(E_FAIL));
    sim::writeDesktop(instanceId, shown);
    EXPECT_EQ(WaitForSingleObject(given.hNextSurfaceAvailable, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(IddCxSwapChainReleaseAndAcquireBuffer(chain, &frame), E_PENDING);
    EXPECT_EQ(IddCxSwapChainReleaseAndAcquireBuffer(chain, &frame), E_FAIL);
    // The failed acquire left no frame held, so there is none to finish.
    EXPECT_EQ(IddCxSwapChainFinishedProcessingFrame(chain), DXGI_ERROR_INVALID_CALL);
    ASSERT_EQ(IddCxSwapChainReleaseAndAcquireBuffer(chain, &frame), S_OK);
    EXPECT_EQ(sim::desktopStepsLeft(instanceId), 0u);
    const IDDCX_METADATA& meta = frame.MetaData;
    EXPECT_EQ(meta.Size, sizeof(IDDCX_METADATA));
    // The pause and the failure do not count as frames, so this one is number 1.
    EXPECT_EQ(meta.PresentationFrameNumber, 1u);
    EXPECT_EQ(meta.DirtyRectCount, 3u);
    EXPECT_EQ(meta.MoveRegionCount, 2u);
    EXPECT_TRUE(meta.HwProtectedSurface);
    ComRef<ID3D11Texture2D> surface;
    ASSERT_EQ(meta.pSurface->QueryInterface(IID_PPV_ARGS(surface.put())), S_OK);
    EXPECT_EQ(sim::texturePixels(surface.get()), std::vector<uint8_t>(4 * 2 * 4, 0x3C));

    // A short buffer takes what fits and learns how many there are.
    RECT rects[2]{};
    const IDARG_IN_GETDIRTYRECTS ask{2, rects};
    IDARG_OUT_GETDIRTYRECTS told{};
    ASSERT_EQ(IddCxSwapChainGetDirtyRects(chain, &ask, &told), S_OK);
    EXPECT_EQ(told.DirtyRectOutCount, 3u);
    // This is the left edge of the second scripted rectangle, {1, 0, 2, 1}. The third, which
    // starts at 3, is the one that found no room.
    EXPECT_EQ(rects[1].left, 1);
    EXPECT_EQ(IddCxSwapChainFinishedProcessingFrame(chain), S_OK);
    // A copy: what happens to the swap-chain later does not show in it, so the end of the test
    // asks again.
    const sim::SwapChainRecord record = sim::swapChainsOf(instanceId)[0];
    EXPECT_EQ(record.deviceSets, 1u);
    EXPECT_EQ(record.framesAcquired, 1u);
    EXPECT_EQ(record.framesFinished, 1u);
    // The room the driver offered, 2, and not the 3 rectangles the frame had.
    EXPECT_EQ(record.dirtyRectCapacity, 2u);

    // The departure unassigns it on this thread; its calls then find access lost.
    ASSERT_EQ(IddCxMonitorDeparture(monitor), STATUS_SUCCESS);
    EXPECT_EQ(TestDriver::takeEvents(), std::vector<std::string>{"unassign"});
    EXPECT_EQ(IddCxSwapChainReleaseAndAcquireBuffer(chain, &frame), DXGI_ERROR_ACCESS_LOST);
    EXPECT_EQ(IddCxSwapChainSetDevice(chain, &set), DXGI_ERROR_ACCESS_LOST);
    // Lets go of the frame's texture before the swap-chain it came from is deleted.
    surface.reset();
    WdfObjectDelete(reinterpret_cast<WDFOBJECT>(chain));
    EXPECT_TRUE(sim::swapChainsOf(instanceId)[0].handedBack);
}

// The log takes in all three calls, the one made to fail and the refused one included, hence three
// set-ups at the end.
TEST_F(IddSwapChains, TheHardwareCursorKeepsItsArgumentsAndRefusesAnIncompleteOne)
{
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    IDARG_IN_SETUP_HWCURSOR in{};
    in.CursorInfo = {sizeof(IDDCX_CURSOR_CAPS), IDDCX_XOR_CURSOR_SUPPORT_EMULATION, TRUE, 64, 32};
    in.hNewCursorDataAvailable = event;
    EXPECT_EQ(IddCxMonitorSetupHardwareCursor(monitor, &in), STATUS_SUCCESS);
    sim::failNext("IddCxMonitorSetupHardwareCursor", ERROR_GEN_FAILURE);
    // The low word carries the injected system error: ERROR_GEN_FAILURE is 31, or 0x1F.
    EXPECT_EQ(IddCxMonitorSetupHardwareCursor(monitor, &in), NTSTATUS(0xC007001F));
    in.hNewCursorDataAvailable = nullptr;
    EXPECT_EQ(IddCxMonitorSetupHardwareCursor(monitor, &in), STATUS_INVALID_PARAMETER);
    const std::vector<sim::HardwareCursorSetup> setups = sim::hardwareCursorSetups();
    ASSERT_EQ(setups.size(), 3u);
    EXPECT_EQ(setups[0].monitor, monitor);
    EXPECT_EQ(setups[0].event, event);
    EXPECT_EQ(setups[0].caps.MaxX, 64u);
    EXPECT_EQ(setups[0].caps.ColorXorCursorSupport, IDDCX_XOR_CURSOR_SUPPORT_EMULATION);
    CloseHandle(event);
}

} // namespace
} // namespace Vonari
