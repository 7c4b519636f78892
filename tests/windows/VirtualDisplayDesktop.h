#pragma once

// The virtual display as the frame client meets it: the driver hosted by the simulated machine,
// its monitor plugged in through a control handle as the display policy does, and the desktop
// the system composes to the monitor, scripted by the test. Every wait runs on the machine's
// clock, sped up.

#include "Driver.h"
#include "channel/IddChannel.h"
#include "support/SimDisplay.h"
#include "support/WaitUntil.h"
#include "windows/ComRef.h"
#include "windows/IddControl.h"

#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <ntstatus.h>
#include <sim/Direct3D.h>
#include <sim/DriverHost.h>
#include <sim/Machine.h>
#include <sim/SwapChains.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {

class VirtualDisplayDesktop
{
public:
    // Replies as the driver gives them, which a test may change before the client sees them.
    using RingLook = std::function<void(FrameRingInfo&)>;
    using NoticeLook = std::function<void(FrameNotice&)>;

    VirtualDisplayDesktop()
    {
        // Sped up, yet slow enough for a 1920 x 1080 ring to come within the source's first
        // 2 seconds on a busy machine; the thread sanitizer makes the driver's ring many times
        // slower to set up.
#if defined(__SANITIZE_THREAD__)
        sim::setClockFactor(0.25);
#else
        sim::setClockFactor(2);
#endif
        // The render adapter the swap-chains name, and the display the capture follows.
        addSimDisplay(0, 0, 1920, 1080, true);
        const sim::StartedDevice started = sim::startDevice(DriverEntry);
        EXPECT_EQ(started.status, STATUS_SUCCESS);
        instanceId = started.instanceId;
        sim::setIoControlReplyHook([this](DWORD code, std::span<std::byte> reply) {
            look(code, reply);
        });
    }

    // No request is left to complete through the hook once the device is gone.
    ~VirtualDisplayDesktop()
    {
        if (!sim::startedDevices().empty())
            sim::removeStartedDevice(instanceId);
        closeIddControl(control);
        sim::setIoControlReplyHook(nullptr);
    }

    VirtualDisplayDesktop(const VirtualDisplayDesktop&) = delete;
    VirtualDisplayDesktop& operator=(const VirtualDisplayDesktop&) = delete;

    // The monitor comes, its commit brings a swap-chain, and the frame loop runs on it.
    void plugIn()
    {
        ASSERT_TRUE(openIddControl(control));
        ASSERT_TRUE(iddAttach(control, {{1920, 1080, false}}, 0));
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::vector<sim::SwapChainRecord> chains = sim::swapChainsOf(instanceId);
                return !chains.empty() && chains.back().caller != std::thread::id();
            },
            10'000));
    }

    // One desktop frame, every byte `fill`.
    void compose(UINT width, UINT height, uint8_t fill, std::vector<RECT> dirty)
    {
        sim::writeDesktop(instanceId, sim::desktopFrame(width, height, fill, std::move(dirty)));
    }

    // One desktop frame changed everywhere, as the first the system draws; after it the
    // desktop stands still, and a server that subscribes later meets it so.
    void composeWhole(UINT width, UINT height, uint8_t fill)
    {
        compose(width, height, fill, {RECT{0, 0, LONG(width), LONG(height)}});
    }

    void onRing(RingLook look)
    {
        std::lock_guard guard(lock);
        ringLook = std::move(look);
    }

    void onNotice(NoticeLook look)
    {
        std::lock_guard guard(lock);
        noticeLook = std::move(look);
    }

    // The last ring a subscription was answered with.
    FrameRingInfo lastRing() const
    {
        std::lock_guard guard(lock);
        return ring;
    }

    // A view of a slot of the last ring on a device of the test's, as another reader of the
    // ring would hold it.
    ComRef<ID3D11Texture2D> openSlot(ID3D11Device1& device, uint32_t slot) const
    {
        const FrameRingInfo current = lastRing();
        WCHAR name[kIddSlotNameUnits] = {};
        std::copy(std::begin(current.slotNames[slot]), std::end(current.slotNames[slot]), name);
        ComRef<ID3D11Texture2D> texture;
        EXPECT_EQ(device.OpenSharedResourceByName(
                      name, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                      IID_PPV_ARGS(texture.put())),
                  S_OK);
        return texture;
    }

    std::u16string instanceId;
    HANDLE control = INVALID_HANDLE_VALUE;

private:
    // On the thread that completes the request: the test's, or the driver's frame loop.
    void look(DWORD code, std::span<std::byte> reply)
    {
        std::lock_guard guard(lock);
        if (code == IOCTL_IDD_SUBSCRIBE_FRAMES && reply.size() == sizeof ring) {
            std::memcpy(&ring, reply.data(), sizeof ring);
            if (ringLook)
                ringLook(ring);
            std::memcpy(reply.data(), &ring, sizeof ring);
        }
        if (code == IOCTL_IDD_NEXT_FRAME && reply.size() == sizeof(FrameNotice) && noticeLook) {
            FrameNotice notice;
            std::memcpy(&notice, reply.data(), sizeof notice);
            noticeLook(notice);
            std::memcpy(reply.data(), &notice, sizeof notice);
        }
    }

    mutable std::mutex lock;
    RingLook ringLook;
    NoticeLook noticeLook;
    FrameRingInfo ring{};
};

} // namespace Vonari
