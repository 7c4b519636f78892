#include "FrameRequests.h"
#include "HostedDriver.h"
#include "MonitorRequests.h"
#include "RingSlots.h"
#include "support/Accounts.h"
#include "support/AllocationCount.h"
#include "support/SimDisplay.h"
#include "support/WaitUntil.h"

#include <dxgi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <ntstatus.h>
#include <sim/Direct3D.h>
#include <sim/EventLog.h>
#include <sim/Machine.h>
#include <sim/Security.h>
#include <sim/SwapChains.h>
#include <sysinfoapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The frame loop end to end inside the hosted driver: the system assigns the monitor a
// swap-chain after its commit, the test scripts the desktop behind it and reads the frames as
// the server's frame client does, over overlapped requests on the device's interface. Every
// wait runs on the machine's clock, sped up.

namespace Vonari {
namespace {

constexpr UINT kSurfaceWidth = 64;
constexpr UINT kSurfaceHeight = 32;
// Simulated milliseconds a test waits for the driver at most.
constexpr DWORD kPatience = 20'000;
constexpr HRESULT kOtherFailure = E_FAIL;

RECT box(LONG left, LONG top, LONG right, LONG bottom)
{
    return {left, top, right, bottom};
}

class FrameLoopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::setProcessUser(kSubscriberSid);
        sim::setClockFactor(20);
        // The render adapter the swap-chains name.
        addSimDisplay(0, 0, 1920, 1080, true);
        instanceId = startIddDevice();
        owner = open();
        client = open();
    }

    void TearDown() override
    {
        for (HANDLE* handle : {&owner, &client})
            if (*handle != INVALID_HANDLE_VALUE)
                CloseHandle(std::exchange(*handle, INVALID_HANDLE_VALUE));
        if (!sim::startedDevices().empty())
            sim::removeStartedDevice(instanceId);
    }

    HANDLE open() const
    {
        const std::u16string path = sim::interfacePathOf(instanceId);
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        return file;
    }

    std::vector<sim::SwapChainRecord> chains() const { return sim::swapChainsOf(instanceId); }

    bool eventually(const std::function<bool()>& condition) const
    {
        return waitUntil(condition, 10'000);
    }

    // The monitor comes, its commit brings a swap-chain, and the loop runs on it: it has set
    // its device and asked for a frame.
    void plugInAndRun()
    {
        ASSERT_TRUE(sendControl(owner, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
        waitRunning();
    }

    void waitRunning()
    {
        ASSERT_TRUE(eventually([&] {
            return !chains().empty() && chains().back().caller != std::thread::id();
        }));
    }

    // Waits until the loop has acknowledged this many frames of its current swap-chain.
    void waitFinished(unsigned frames)
    {
        ASSERT_TRUE(eventually([&] { return chains().back().framesFinished >= frames; }));
    }

    // Subscribed, with the first frame (fill 1) of the swap-chain's first ring read and
    // acknowledged: later notices carry rectangles.
    void subscribeWithRing()
    {
        const Subscription first = subscribeFrames(client);
        ASSERT_TRUE(first.result);
        {
            PendingFrame changed(client, first.info.ringId);
            sim::writeDesktop(instanceId, sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 1, {box(0, 0, 1, 1)}));
            ASSERT_EQ(changed.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
            EXPECT_EQ(changed.notice.flags, IDD_FRAME_RING_CHANGED);
            EXPECT_EQ(changed.notice.slot, -1);
            EXPECT_NE(changed.notice.ringId, 0u);
        }
        ring = subscribeFrames(client).info;
        PendingFrame whole(client, ring.ringId);
        ASSERT_EQ(whole.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(whole.notice.flags, IDD_FRAME_DIRTY_INCOMPLETE);
        EXPECT_EQ(readRingSlot(serverDevice.get(), ring, whole.notice.slot), 1);
        // Announced before it is acknowledged.
        waitFinished(1);
    }

    // The loop's device requests: the server's device of the fixture asks for hardware.
    static std::vector<sim::DeviceRequest> loopDeviceRequests()
    {
        std::vector<sim::DeviceRequest> requests = sim::deviceRequests();
        std::erase_if(requests, [](const sim::DeviceRequest& r) {
            return r.driverType != D3D_DRIVER_TYPE_UNKNOWN;
        });
        return requests;
    }

    std::vector<std::u16string> errors() const { return driverLog(EVENTLOG_ERROR_TYPE); }
    std::vector<std::u16string> infos() const { return driverLog(EVENTLOG_INFORMATION_TYPE); }

    std::u16string instanceId;
    HANDLE owner = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    ComRef<ID3D11Device> serverDevice = makeDevice();
    FrameRingInfo ring{};
};

TEST_F(FrameLoopTest, TheLoopRunsAboveNormalPriorityOnADeviceOfTheRenderAdapter)
{
    plugInAndRun();
    const sim::SwapChainRecord chain = chains().back();
    EXPECT_EQ(chain.assignStatus, STATUS_SUCCESS);
    EXPECT_EQ(chain.deviceAdapter.LowPart, 0x1000u);
    const std::vector<sim::DeviceRequest> requests = loopDeviceRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].levels.empty());
    sim::writeDesktop(instanceId, sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 1, {}));
    waitFinished(1);
    EXPECT_EQ(chains().back().callerPriority, THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(infos(), std::vector<std::u16string>{u"frame loop running"});
}

// Each row is one desktop frame and the notice it brings the subscriber, if any.
TEST_F(FrameLoopTest, FramesReachTheSubscriberWithTheirChangesAndPixels)
{
    plugInAndRun();
    subscribeWithRing();
    std::vector<RECT> many;
    for (LONG i = 0; i < 300; ++i)
        many.push_back(box(i % kSurfaceWidth, 0, i % kSurfaceWidth + 1, 1));
    sim::DesktopStep moved = sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 5, {});
    moved.moveRegions = 1;
    sim::DesktopStep shielded = sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 6, {box(0, 0, 2, 2)});
    shielded.protectedSurface = true;
    const struct
    {
        const char* name;
        sim::DesktopStep step;
        bool failRectQuery;
        std::optional<uint32_t> flags; // none: no notice
        std::vector<Box> rects;
        int fill; // -1: no slot
    } rows[] = {
        {"changed rectangles", sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 2, {box(1, 1, 5, 5), box(8, 0, 9, 3)}),
         false, 0u, {{1, 1, 5, 5}, {8, 0, 9, 3}}, 2},
        {"nothing changed", sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 3, {}), false, std::nullopt, {}, -1},
        {"300 rectangles", sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 4, many), false,
         IDD_FRAME_DIRTY_INCOMPLETE, {}, 4},
        {"a move region", moved, false, IDD_FRAME_DIRTY_INCOMPLETE, {}, 5},
        {"a failed rectangle query", sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 7, {box(0, 0, 1, 1)}), true,
         IDD_FRAME_DIRTY_INCOMPLETE, {}, 7},
        {"a protected surface", shielded, false,
         uint32_t(IDD_FRAME_PROTECTED | IDD_FRAME_DIRTY_INCOMPLETE), {}, -1},
        {"rectangles again", sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 8, {box(2, 2, 3, 3)}), false, 0u,
         {{2, 2, 3, 3}}, 8},
    };
    unsigned acknowledged = chains().back().framesFinished;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PendingFrame next(client, ring.ringId);
        if (row.failRectQuery)
            sim::failNext("IddCxSwapChainGetDirtyRects", kOtherFailure);
        sim::writeDesktop(instanceId, row.step);
        waitFinished(++acknowledged);
        if (!row.flags) {
            EXPECT_FALSE(next.done());
            continue;
        }

        ASSERT_EQ(next.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(next.notice.ringId, ring.ringId);
        EXPECT_EQ(next.notice.flags, *row.flags);
        EXPECT_EQ(rectsOf(next.notice), row.rects);
        EXPECT_EQ(next.notice.frameNumber, acknowledged);
        if (row.fill < 0)
            EXPECT_EQ(next.notice.slot, -1);
        else
            EXPECT_EQ(readRingSlot(serverDevice.get(), ring, next.notice.slot), row.fill);
    }
    EXPECT_EQ(chains().back().dirtyRectCapacity, 1u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(FrameLoopTest, ANewSurfaceSizeMakesANewRingBeforeItsFrameIsPublished)
{
    plugInAndRun();
    subscribeWithRing();
    PendingFrame changed(client, ring.ringId);
    sim::writeDesktop(instanceId, sim::desktopFrame(kSurfaceWidth * 2, kSurfaceHeight, 9, {box(0, 0, 1, 1)}));
    ASSERT_EQ(changed.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(changed.notice.flags, IDD_FRAME_RING_CHANGED);
    EXPECT_GT(changed.notice.ringId, ring.ringId);
    ring = subscribeFrames(client).info;
    EXPECT_EQ(ring.width, kSurfaceWidth * 2);
    PendingFrame whole(client, ring.ringId);
    ASSERT_EQ(whole.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(whole.notice.flags, IDD_FRAME_DIRTY_INCOMPLETE);
    EXPECT_EQ(readRingSlot(serverDevice.get(), ring, whole.notice.slot), 9);
}

TEST_F(FrameLoopTest, FramesBeforeAnyoneSubscribesAreOnlyAcknowledged)
{
    plugInAndRun();
    sim::writeDesktop(instanceId, sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 1, {box(0, 0, 1, 1)}));
    waitFinished(1);
    const Subscription late = subscribeFrames(client);
    ASSERT_TRUE(late.result);
    EXPECT_EQ(late.info.ringId, 0u);
    EXPECT_EQ(chains().back().dirtyRectCapacity, 0u);
}

// A desktop the system has drawn nothing to makes no ring: the subscriber hears nothing, and
// the server's virtual-display source gives up after its 2 seconds.
TEST_F(FrameLoopTest, ADesktopNeverDrawnBringsTheSubscriberNoRing)
{
    plugInAndRun();
    ASSERT_TRUE(subscribeFrames(client).result);
    PendingFrame next(client, 0);
    EXPECT_EQ(next.finishWithin(2000), DWORD(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(subscribeFrames(client).info.ringId, 0u);
}

// The server restarts its capture over a desktop that no longer changes: each new subscriber
// gets a ring with the desktop as the last frame left it, without another frame from the
// system.
TEST_F(FrameLoopTest, ASubscriberToAStillDesktopGetsARingWithTheLastFrame)
{
    plugInAndRun();
    sim::writeDesktop(instanceId, sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 7, {box(0, 0, 1, 1)}));
    waitFinished(1);
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        ASSERT_TRUE(subscribeFrames(client).result);
        {
            PendingFrame changed(client, 0);
            ASSERT_EQ(changed.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
            EXPECT_EQ(changed.notice.flags, IDD_FRAME_RING_CHANGED);
            EXPECT_NE(changed.notice.ringId, 0u);
        }
        ring = subscribeFrames(client).info;
        PendingFrame whole(client, ring.ringId);
        ASSERT_EQ(whole.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(whole.notice.flags, IDD_FRAME_DIRTY_INCOMPLETE);
        EXPECT_EQ(whole.notice.frameNumber, 1u);
        EXPECT_EQ(readRingSlot(serverDevice.get(), ring, whole.notice.slot), 7);
        // The old handle goes, and its ring with it.
        CloseHandle(client);
        client = open();
    }
    EXPECT_EQ(chains().back().framesAcquired, 1u);
}

// A ring that cannot be made is tried again a second later at the soonest, however fast the
// frames come: each attempt answers one kept request with a ring-changed notice, and the cause
// is written once.
TEST_F(FrameLoopTest, ARingThatCannotBeMadeIsTriedOnceASecondAndReportedOnce)
{
    plugInAndRun();
    ASSERT_TRUE(subscribeFrames(client).result);
    sim::failEvery("IDXGIResource1::CreateSharedHandle", DWORD(kOtherFailure));
    std::vector<std::unique_ptr<PendingFrame>> kept;
    for (int i = 0; i < 8; ++i)
        kept.push_back(std::make_unique<PendingFrame>(client, 0));
    const ULONGLONG before = GetTickCount64();
    constexpr unsigned kFrames = 30;
    for (unsigned i = 1; i <= kFrames; ++i)
        sim::writeDesktop(instanceId, sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, uint8_t(i), {box(0, 0, 1, 1)}));
    waitFinished(kFrames);
    const ULONGLONG spent = GetTickCount64() - before;
    const auto attempts = std::ranges::count_if(kept, [](const auto& k) { return k->done(); });
    EXPECT_GE(attempts, 1);
    EXPECT_LE(ULONGLONG(attempts), 1 + spent / 1000) << spent << " ms";
    EXPECT_EQ(errors(), std::vector<std::u16string>{
                            u"frame ring: CreateSharedHandle failed with 0x80004005"});
}

// A slot whose holder went without giving it back cannot be used again: the loop makes the
// ring anew and the frame comes in it.
TEST_F(FrameLoopTest, AnAbandonedSlotIsReplacedByANewRingWithTheFrame)
{
    plugInAndRun();
    subscribeWithRing();
    sim::abandonKeyedMutex(openRingSlot(serverDevice.get(), ring, 0).get());
    const uint32_t abandonedRing = ring.ringId;
    {
        PendingFrame changed(client, ring.ringId);
        sim::writeDesktop(instanceId, sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 4, {box(0, 0, 1, 1)}));
        ASSERT_EQ(changed.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(changed.notice.flags, IDD_FRAME_RING_CHANGED);
    }
    // The ring went, then came anew; a subscription in between waits for the new one.
    ring = subscribeFrames(client).info;
    if (ring.ringId == 0) {
        PendingFrame made(client, 0);
        ASSERT_EQ(made.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(made.notice.flags, IDD_FRAME_RING_CHANGED);
        ring = subscribeFrames(client).info;
    }
    EXPECT_GT(ring.ringId, abandonedRing);
    PendingFrame whole(client, ring.ringId);
    ASSERT_EQ(whole.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(whole.notice.flags, IDD_FRAME_DIRTY_INCOMPLETE);
    EXPECT_EQ(readRingSlot(serverDevice.get(), ring, whole.notice.slot), 4);
    EXPECT_EQ(errors(), std::vector<std::u16string>{});
}

// Each row ends a loop one way: its entries, and whether the subscriber's ring went with it.
TEST_F(FrameLoopTest, EndingsOfTheLoop)
{
    const auto ackFails = [](HRESULT result) {
        return [result](const std::u16string& id) {
            sim::failNext("IddCxSwapChainFinishedProcessingFrame", DWORD(result));
            sim::writeDesktop(id, sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 2, {box(0, 0, 1, 1)}));
        };
    };
    const auto acquireFails = [](HRESULT result) {
        return [result](const std::u16string& id) { sim::writeDesktop(id, sim::desktopFailure(result)); };
    };
    const struct
    {
        const char* name;
        HRESULT setDeviceFailure; // S_OK: the loop runs and gets a ring first
        std::function<void(const std::u16string&)> end;
        std::vector<std::u16string> errors;
        bool unassigns = false;
    } rows[] = {
        {"unassigned while no frame comes", S_OK,
         [](const std::u16string& id) { EXPECT_EQ(sim::unassignSwapChain(id), STATUS_SUCCESS); },
         {}, true},
        {"access lost at set-device", DXGI_ERROR_ACCESS_LOST, nullptr, {}},
        {"set-device fails", kOtherFailure, nullptr,
         {u"IddCxSwapChainSetDevice failed with 0x80004005"}},
        {"access lost at acquire", S_OK, acquireFails(DXGI_ERROR_ACCESS_LOST), {}},
        {"acquire fails", S_OK, acquireFails(kOtherFailure),
         {u"swap-chain buffer acquire failed with 0x80004005"}},
        {"access lost at acknowledge", S_OK, ackFails(DXGI_ERROR_ACCESS_LOST), {}},
        {"acknowledge fails", S_OK, ackFails(kOtherFailure),
         {u"swap-chain frame acknowledge failed with 0x80004005"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row on a machine of its own: its device, failures and entries.
        TearDown();
        sim::reset();
        SetUp();
        if (row.setDeviceFailure != S_OK) {
            sim::failNext("IddCxSwapChainSetDevice", DWORD(row.setDeviceFailure));
            ASSERT_TRUE(sendControl(owner, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
            ASSERT_TRUE(eventually([&] { return !chains().empty() && chains().back().handedBack; }));
            EXPECT_EQ(infos(), std::vector<std::u16string>{
                                   u"frame loop ended; handing the swap-chain back"});
            EXPECT_EQ(errors(), row.errors);
            continue;
        }
        plugInAndRun();
        subscribeWithRing();
        PendingFrame first(client, ring.ringId);
        PendingFrame second(client, ring.ringId);
        // Timed on a clock twenty times slower than real time: the host's delays, however
        // long under load, stay small beside the loop's wait of 250 simulated ms (5 s).
        if (row.unassigns)
            sim::setClockFactor(0.05);
        const ULONGLONG before = GetTickCount64();
        row.end(instanceId);
        ASSERT_TRUE(eventually([&] { return chains().back().handedBack; }));
        // The loop wakes on the stop event; it does not sit out its 250 ms wait.
        if (row.unassigns) {
            EXPECT_LT(GetTickCount64() - before, 250u);
        }
        ASSERT_EQ(first.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
        const FrameNotice& last =
            first.notice.slot >= 0 && second.finishWithin(kPatience) == ERROR_SUCCESS
                ? second.notice
                : first.notice;
        EXPECT_EQ(last.flags, IDD_FRAME_RING_CHANGED);
        EXPECT_EQ(last.ringId, 0u);
        EXPECT_EQ(errors(), row.errors);
        EXPECT_EQ(std::ranges::count(infos(), u"frame loop ended; handing the swap-chain back"), 1);
    }
}

TEST_F(FrameLoopTest, ARenderAdapterWithoutADeviceIsGivenUpAfterFiveAttempts)
{
    sim::failEvery("D3D11CreateDevice", DWORD(kOtherFailure));
    const ULONGLONG before = GetTickCount64();
    ASSERT_TRUE(sendControl(owner, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
    ASSERT_TRUE(eventually([&] { return !chains().empty() && chains().back().handedBack; }));
    // Five waits of 200 ms on the machine's clock; the attempts, not the host's speed, bound
    // it from above.
    EXPECT_GE(GetTickCount64() - before, 1000u);
    EXPECT_EQ(loopDeviceRequests().size(), 5u);
    EXPECT_EQ(errors(), std::vector<std::u16string>{
                            u"no D3D device for the swap-chain; the monitor cannot be serviced and "
                            u"the OS will fail the device failed with 0x80004005"});
    EXPECT_EQ(chains().back().deviceSets, 0u);
    ASSERT_TRUE(subscribeFrames(client).result);
    EXPECT_EQ(subscribeFrames(client).info.ringId, 0u);
}

TEST_F(FrameLoopTest, ANewAssignmentStopsTheOldLoopFirst)
{
    plugInAndRun();
    subscribeWithRing();
    PendingFrame next(client, ring.ringId);
    ASSERT_EQ(sim::assignSwapChain(instanceId), STATUS_SUCCESS);
    const std::vector<sim::SwapChainRecord> made = chains();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0].unassigned);
    EXPECT_TRUE(made[0].handedBack);
    ASSERT_EQ(next.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(next.notice.flags, IDD_FRAME_RING_CHANGED);
    EXPECT_EQ(next.notice.ringId, 0u);
    waitRunning();
    ring = subscribeFrames(client).info;
    PendingFrame changed(client, ring.ringId);
    sim::writeDesktop(instanceId, sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, 3, {box(0, 0, 1, 1)}));
    ASSERT_EQ(changed.finishWithin(kPatience), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(changed.notice.flags, IDD_FRAME_RING_CHANGED);
    EXPECT_NE(changed.notice.ringId, 0u);
}

TEST_F(FrameLoopTest, TheHardwareCursorIsDeclaredAtEveryAssignmentAndItsFailureLoggedOnce)
{
    sim::failEvery("IddCxMonitorSetupHardwareCursor", ERROR_GEN_FAILURE);
    plugInAndRun();
    ASSERT_EQ(sim::assignSwapChain(instanceId), STATUS_SUCCESS);
    waitRunning();
    const std::vector<sim::HardwareCursorSetup> setups = sim::hardwareCursorSetups();
    ASSERT_EQ(setups.size(), 2u);
    for (const sim::HardwareCursorSetup& setup : setups) {
        EXPECT_EQ(setup.caps.Size, sizeof(IDDCX_CURSOR_CAPS));
        EXPECT_EQ(setup.caps.ColorXorCursorSupport, IDDCX_XOR_CURSOR_SUPPORT_EMULATION);
        EXPECT_EQ(setup.caps.AlphaCursorSupport, TRUE);
        EXPECT_EQ(setup.caps.MaxX, 256u);
        EXPECT_EQ(setup.caps.MaxY, 256u);
        EXPECT_NE(setup.event, nullptr);
        EXPECT_EQ(setup.event, setups[0].event);
    }
    EXPECT_EQ(errors(), std::vector<std::u16string>{
                            u"IddCxMonitorSetupHardwareCursor failed with 0xC007001F"});
}

TEST_F(FrameLoopTest, AStartWithoutItsStopEventOrThreadFailsAndLeavesNothingOpen)
{
    sim::holdSwapChains();
    ASSERT_TRUE(sendControl(owner, IOCTL_IDD_PLUG_IN, &kSixModes).ok);
    // The first assignment makes the device's cursor event, which stays with the device.
    ASSERT_EQ(sim::assignSwapChain(instanceId), STATUS_SUCCESS);
    ASSERT_EQ(sim::unassignSwapChain(instanceId), STATUS_SUCCESS);
    const auto handles = [] {
        std::vector<HANDLE> open;
        for (const sim::OpenHandle& h : sim::openHandles())
            open.push_back(h.handle);
        return open;
    };
    const std::vector<HANDLE> settled = handles();
    // The system's new-frame event is the first event an assignment makes, the stop event
    // the second.
    const struct
    {
        const char* function;
        unsigned nth;
    } rows[] = {{"CreateEventW", 2}, {"CreateThread", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.function);
        sim::failNext(row.function, ERROR_NOT_ENOUGH_MEMORY, row.nth);
        EXPECT_EQ(sim::assignSwapChain(instanceId), STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_TRUE(chains().back().handedBack);
        EXPECT_EQ(handles(), settled);
    }
}

TEST_F(FrameLoopTest, DepartureUnassignsTheSwapChainWithItsEntries)
{
    plugInAndRun();
    CloseHandle(std::exchange(owner, INVALID_HANDLE_VALUE));
    EXPECT_TRUE(chains().back().handedBack);
    EXPECT_EQ(infos(), (std::vector<std::u16string>{
                           u"frame loop running", u"teardown: owning handle closed",
                           u"teardown: calling IddCxMonitorDeparture",
                           u"teardown: unassigning swap-chain",
                           u"frame loop ended; handing the swap-chain back",
                           u"teardown: swap-chain stopped", u"teardown: monitor departed",
                           u"teardown: complete"}));
}

// Threads: a writer keeps the desktop changing while the device is removed under the loop.
TEST_F(FrameLoopTest, RemovingTheDeviceWhileFramesFlowEndsTheLoop)
{
    plugInAndRun();
    ASSERT_TRUE(subscribeFrames(client).result);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (uint8_t fill = 0; writing.load(); ++fill)
            if (sim::desktopStepsLeft(instanceId) < 4)
                sim::writeDesktop(instanceId,
                                  sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, fill, {box(0, 0, 2, 2)}));
            else
                std::this_thread::yield();
    });
    waitFinished(20);
    CloseHandle(std::exchange(client, INVALID_HANDLE_VALUE));
    sim::removeStartedDevice(instanceId);
    writing = false;
    writer.join();
    EXPECT_TRUE(chains().back().handedBack);
    EXPECT_TRUE(errors().empty());
}

// The ring is made on the loop's thread with the first frame; the frames after it allocate
// nothing there.
TEST_F(FrameLoopTest, AWarmFrameAllocatesNothingOnTheLoopsThread)
{
    plugInAndRun();
    const std::thread::id loopThread = chains().back().caller;
    EXPECT_GT(allocationsOnThreadDuring(loopThread, [&] { subscribeWithRing(); }), 0);
    unsigned acknowledged = chains().back().framesFinished;
    EXPECT_EQ(allocationsOnThreadDuring(loopThread,
                                        [&] {
                                            for (uint8_t fill = 10; fill < 20; ++fill) {
                                                sim::writeDesktop(
                                                    instanceId,
                                                    sim::desktopFrame(kSurfaceWidth, kSurfaceHeight, fill,
                                                                      {box(0, 0, 3, 3)}));
                                                waitFinished(++acknowledged);
                                            }
                                        }),
              0);
}

} // namespace
} // namespace Vonari
