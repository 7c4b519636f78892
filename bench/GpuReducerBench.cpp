#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/CopyFigures.h"
#include "support/TextureDesc.h"
#include "windows/CaptureFit.h"
#include "windows/ComRef.h"
#include "shader/CpuVulkanCompute.h"
#include "windows/GpuReducer.h"

#include <d3d11.h>
#include <sim/Compute.h>
#include <sim/Direct3D.h>
#include <windows.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

struct DesktopSize
{
    const char* name;
    int32_t width, height;
};

constexpr DesktopSize kDesktops[] = {{"2560x1600", 2560, 1600}, {"3840x2160", 3840, 2160}};

double secondsOf(std::chrono::nanoseconds span)
{
    return std::chrono::duration<double>(span).count();
}

// A device of the simulated machine with the desktop as a texture and a reducer ready on it.
class ReducerBench
{
public:
    explicit ReducerBench(const DesktopSize& desktop)
        : params(ReductionParams::of(
              CaptureFit(desktop.width, desktop.height, kFrameWidth, kFrameHeight), false))
    {
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                          D3D11_SDK_VERSION, device.put(), nullptr, context.put());
        const D3D11_TEXTURE2D_DESC desc =
            textureDesc(UINT(desktop.width), UINT(desktop.height), DXGI_FORMAT_B8G8R8A8_UNORM,
                        D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
        device->CreateTexture2D(&desc, nullptr, texture.put());
        sim::setTexturePixels(
            texture.get(),
            noiseBytes(std::size_t(desktop.width) * std::size_t(desktop.height) * 4, 3));
        reducer.attach(device.get(), context.get());
        const auto deadline = BenchClock::now() + std::chrono::seconds(10);
        while (!reducer.ready() && BenchClock::now() < deadline)
            Sleep(1);
        // The input copy, result, staging buffers and output image are made by a first frame.
        double warmUp = 0;
        frame(warmUp);
    }
    ~ReducerBench() { reducer.release(); }

    bool ready() { return reducer.ready(); }

    // One frame through the GPU path: its seconds on the CPU, the stand-in GPU's own work left
    // out, or a negative number when the frame was not read back.
    double frame(double& gpuSeconds)
    {
        const std::chrono::nanoseconds gpuBefore = sim::gpuWorkTime();
        const auto start = BenchClock::now();
        const bool read =
            reducer.dispatch(texture.get(), params) && reducer.poll(output) == GpuReducer::kRead;
        benchmark::ClobberMemory();
        const double total = secondsSince(start);
        const double gpu = secondsOf(sim::gpuWorkTime() - gpuBefore);
        gpuSeconds += gpu;
        return read ? total - gpu : -1;
    }

    const Image& image() const { return output; }

private:
    const ReductionParams params;
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    ComRef<ID3D11Texture2D> texture;
    GpuReducer reducer;
    Image output;
};

// The CPU side of the GPU path per 1584 x 1184 output: the dispatch's bookkeeping and the
// poll's copy of the output, beside memcpy of the output's bytes. The stand-in GPU's time (the
// twin and the copies between resources) is printed apart as stand_in_gpu_ms. The CPU fit of the same desktops is CaptureOutputBench's
// BM_Fit.
void BM_GpuPathCpuSide(benchmark::State& state)
{
    const DesktopSize& desktop = kDesktops[state.range(0)];
    ReducerBench bench(desktop);
    if (!bench.ready()) {
        state.SkipWithError("the reducer never became ready");
        return;
    }
    PlainCopy copy(std::size_t(kFrameWidth) * kFrameHeight * 4);
    double gpuSeconds = 0;
    const auto reduced = [&] { return bench.frame(gpuSeconds); };
    if (const auto totals = timeSideBySide(state, reduced, copy)) {
        reportAgainstCopy(state, desktop.name, *totals);
        state.counters["stand_in_gpu_ms"] = gpuSeconds * 1000 / double(state.iterations());
    }
}

BENCHMARK(BM_GpuPathCpuSide)
    ->DenseRange(0, int64_t(std::size(kDesktops)) - 1)
    ->ArgName("desktop")
    ->Unit(benchmark::kMillisecond);

#ifdef VONARI_REDUCTION_SPIRV
// The shipped shader on the CPU Vulkan device, upload included: a stand-in's time, not the
// product's.
void BM_ShaderOnLavapipe(benchmark::State& state)
{
    const DesktopSize& desktop = kDesktops[state.range(0)];
    const std::vector<uint8_t> source =
        noiseBytes(std::size_t(desktop.width) * std::size_t(desktop.height) * 4, 3);
    const GpuReducer::Params constants = GpuReducer::constantsFor(ReductionParams::of(
        CaptureFit(desktop.width, desktop.height, kFrameWidth, kFrameHeight), false));
    std::unique_ptr<CpuVulkanCompute> vulkan;
    try {
        vulkan = std::make_unique<CpuVulkanCompute>(VONARI_REDUCTION_SPIRV);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    CpuVulkanCompute::Dispatch work;
    work.width = desktop.width;
    work.height = desktop.height;
    work.pixels = source.data();
    work.constants = &constants;
    work.constantBytes = sizeof(constants);
    work.outputBytes = std::size_t(kFrameWidth) * kFrameHeight * 4;
    work.groupsX = uint32_t(constants.gStrideUints + 7) / 8;
    work.groupsY = uint32_t(kFrameHeight + 7) / 8;
    for (auto _ : state)
        benchmark::DoNotOptimize(vulkan->run(work));
    state.SetLabel(std::string(desktop.name) + " on " + vulkan->deviceName() + " (stand-in)");
}

BENCHMARK(BM_ShaderOnLavapipe)
    ->DenseRange(0, int64_t(std::size(kDesktops)) - 1)
    ->ArgName("desktop")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
} // namespace Vonari
