#include "Driver.h"
#include "base/Clock.h"
#include "channel/IddChannel.h"
#include "core/SharedCaptureTarget.h"
#include "support/AllocationCount.h"
#include "support/BenchFigures.h"
#include "support/CopyFigures.h"
#include "support/TextureDesc.h"
#include "windows/ComRef.h"
#include "windows/IddControl.h"
#include "windows/IddSource.h"

#include <d3d11.h>
#include <ntstatus.h>
#include <sim/Direct3D.h>
#include <sim/Displays.h>
#include <sim/DriverHost.h>
#include <sim/Machine.h>
#include <sim/SwapChains.h>
#include <synchapi.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

// Frames through the driver's frame channel end to end on the simulated machine: the hosted
// driver's frame loop copies each scripted desktop frame into a ring slot and announces it,
// and the virtual-display source hands the slot to a callback that copies it into a texture of
// its own, as the capture plug-in does. The stand-in's "GPU" copies are memory copies, so the
// figures are the channel's own cost (requests, waits, keyed mutexes, two frame copies), not a
// graphics card's. Frames per second are those the channel would pass with the desktop's
// composition taken out.

namespace Vonari {
namespace {

struct ChannelCase
{
    const char* label;
    UINT width;
    UINT height;
};

constexpr ChannelCase kChannelCases[] = {
    {"1920x1080 through the frame channel", 1920, 1080},
    {"3168x2368 through the frame channel", 3168, 2368},
};

// The driver with its monitor plugged in and its frame loop running, and the source started
// on it. The desktop's first frame is composed the moment the source subscribes.
class HostedChannel
{
public:
    HostedChannel(UINT width, UINT height) : width(width), height(height)
    {
        sim::reset();
        sim::Display display;
        display.primary = true;
        display.width = width;
        display.height = height;
        sim::addDisplay(display);
        instanceId = sim::startDevice(DriverEntry).instanceId;
        sim::setIoControlReplyHook([this](DWORD code, std::span<std::byte> reply) {
            FrameRingInfo ring;
            if (code != IOCTL_IDD_SUBSCRIBE_FRAMES || reply.size() != sizeof ring || firstComposed)
                return;
            std::memcpy(&ring, reply.data(), sizeof ring);
            if (ring.ringId == 0) {
                firstComposed = true;
                compose(0);
            }
        });
        if (!openIddControl(control) || !iddAttach(control, {{int(width), int(height), false}}, 0))
            return;
        for (int tries = 0; tries < 1000 && loopThread() == std::thread::id(); ++tries)
            Sleep(2);
        started = loopThread() != std::thread::id() && source.start();
    }

    ~HostedChannel()
    {
        source.stop();
        sim::removeStartedDevice(instanceId);
        closeIddControl(control);
        sim::setIoControlReplyHook(nullptr);
    }

    HostedChannel(const HostedChannel&) = delete;
    HostedChannel& operator=(const HostedChannel&) = delete;

    // A frame with one changed rectangle, every byte `fill`.
    void compose(uint8_t fill)
    {
        sim::writeDesktop(instanceId,
                          sim::desktopFrame(width, height, fill,
                                            {RECT{0, 0, LONG(width), LONG(height)}}));
    }

    std::thread::id loopThread() const
    {
        const std::vector<sim::SwapChainRecord> chains = sim::swapChainsOf(instanceId);
        return chains.empty() ? std::thread::id() : chains.back().caller;
    }

    const UINT width;
    const UINT height;
    bool started = false;
    const SharedCaptureTarget primary;
    IddSource source{primary, Clock::steady()};

private:
    std::u16string instanceId;
    HANDLE control = INVALID_HANDLE_VALUE;
    bool firstComposed = false;
};

void BM_FramesThroughTheChannel(benchmark::State& state)
{
    const ChannelCase& channelCase = kChannelCases[state.range(0)];
    HostedChannel channel(channelCase.width, channelCase.height);
    if (!channel.started) {
        state.SkipWithError("the source did not start on the hosted driver");
        return;
    }
    ID3D11Device* device = channel.source.device();
    ComRef<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.put());
    const D3D11_TEXTURE2D_DESC desc =
        textureDesc(channelCase.width, channelCase.height, DXGI_FORMAT_B8G8R8A8_UNORM,
                    D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    ComRef<ID3D11Texture2D> copy;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, copy.put()))) {
        state.SkipWithError("no texture to copy frames into");
        return;
    }
    const FrameCallback copyFrame = [&](const Grab& grab) {
        context->CopyResource(copy.get(), grab.texture);
        return true;
    };
    // One frame composed and taken; the seconds from its composition to its copy, negative when
    // none came within a second. The stand-in composes the desktop on this thread, a fresh
    // surface filled byte by byte, before the timing starts: that is the system's work, not the
    // channel's.
    uint8_t fill = 0;
    int clientAllocations = 0;
    const auto oneFrame = [&] {
        channel.compose(++fill);
        const auto start = BenchClock::now();
        for (int waits = 0; waits < 125; ++waits) {
            int32_t result = ICaptureSource::kNoFrame;
            clientAllocations +=
                allocationsDuring([&] { result = channel.source.grab(copyFrame); });
            if (result == ICaptureSource::kFrameTaken)
                return secondsSince(start);
        }
        return -1.0;
    };
    // Warm: the first frame waits since the start, a few more fill the ring's slots.
    for (int i = 0; i < 8; ++i)
        if (oneFrame() < 0) {
            state.SkipWithError("a frame did not come through the channel");
            return;
        }
    clientAllocations = 0;

    PlainCopy plain(std::size_t(channelCase.width) * channelCase.height * 4);
    std::optional<std::pair<double, double>> totals;
    const int loopAllocations = allocationsOnThreadDuring(channel.loopThread(), [&] {
        totals = timeSideBySide(
            state,
            oneFrame,
            plain);
    });
    if (!totals)
        return;
    reportAgainstCopy(state, channelCase.label, *totals);
    const double frames = double(state.iterations());
    state.counters["frames_per_s"] = frames / totals->first;
    state.counters["loop_allocs_per_frame"] = double(loopAllocations) / frames;
    state.counters["client_allocs_per_frame"] = double(clientAllocations) / frames;
}
BENCHMARK(BM_FramesThroughTheChannel)
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace Vonari
