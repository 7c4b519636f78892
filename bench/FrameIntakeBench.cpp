#include "base/Clock.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/CopyFigures.h"
#include "support/ScriptedSource.h"
#include "windows/FrameIntake.h"

#include <d3d11.h>
#include <dxgitype.h>
#include <sim/Direct3D.h>

#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

struct IntakeCase
{
    const char* name;
    DXGI_FORMAT format;
    int32_t rotation;
    // A dirty rectangle of about 1 % of the frame instead of a whole new frame.
    bool partial;
};

constexpr IntakeCase kIntakeCases[] = {
    {"full readback", DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_MODE_ROTATION_IDENTITY, false},
    {"partial readback of 1 %", DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_MODE_ROTATION_IDENTITY, true},
    {"red and blue swapped", DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_ROTATION_IDENTITY, false},
    {"half floats", DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_MODE_ROTATION_IDENTITY, false},
    {"turned a quarter", DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_MODE_ROTATION_ROTATE90, false},
};

// 158 x 118 pixels, about 1 % of the frame.
constexpr Rect kSmallChange{500, 700, 618, 858};

// One frame of the tablet's size taken from a texture as each source hands it over. The copies
// into the staging texture, which a GPU does on Windows, are timed apart on a texture of the
// bench's own and left out of the figure (copy_ms).
void BM_Intake(benchmark::State& state)
{
    const IntakeCase& intakeCase = kIntakeCases[state.range(0)];
    const bool quarter = intakeCase.rotation == DXGI_MODE_ROTATION_ROTATE90;
    const int32_t width = quarter ? kFrameHeight : kFrameWidth;
    const int32_t height = quarter ? kFrameWidth : kFrameHeight;
    const std::size_t bytesPerPixel =
        intakeCase.format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;

    auto owned = std::make_unique<ScriptedSource>();
    ScriptedSource& source = *owned;
    source.useDevice();
    source.setSize(kFrameWidth, kFrameHeight);
    ID3D11Texture2D* texture = source.makeTexture(width, height, intakeCase.format);
    sim::setTexturePixels(texture, noiseBytes(std::size_t(width) * height * bytesPerPixel, 3));
    ScriptedSource::Turn turn = ScriptedSource::textureFrame(texture);
    turn.frame.rotation = intakeCase.rotation;
    if (intakeCase.partial) {
        turn.frame.damageValid = true;
        turn.dirty = {kSmallChange};
    }
    FrameIntake intake({}, [&owned] { return std::move(owned); }, Clock::steady());
    source.push(ScriptedSource::textureFrame(texture));
    intake.start();

    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* probe = nullptr;
    source.device()->CreateTexture2D(&desc, nullptr, &probe);
    ID3D11DeviceContext* context = source.context();
    const D3D11_BOX box{UINT(kSmallChange.left), UINT(kSmallChange.top), 0,
                        UINT(kSmallChange.right), UINT(kSmallChange.bottom), 1};

    PlainCopy copy(std::size_t(kFrameWidth) * kFrameHeight * 4);
    double standInSeconds = 0;
    const auto taken = [&] {
        auto start = BenchClock::now();
        if (intakeCase.partial)
            context->CopySubresourceRegion(probe, 0, box.left, box.top, 0, texture, 0, &box);
        else
            context->CopyResource(probe, texture);
        standInSeconds += secondsSince(start);
        source.push(turn);
        start = BenchClock::now();
        if (intake.pump() != FrameIntake::kFrameTaken)
            return -1.0;
        return secondsSince(start);
    };
    if (auto totals = timeSideBySide(state, taken, copy)) {
        // Per frame the copies vary more than their difference: taken off the totals.
        totals->first -= standInSeconds;
        reportAgainstCopy(state, intakeCase.name, *totals);
        state.counters["copy_ms"] = standInSeconds / double(state.iterations()) * 1e3;
    }
    probe->Release();
}

BENCHMARK(BM_Intake)
    ->DenseRange(0, int64_t(std::size(kIntakeCases)) - 1)
    ->ArgName("case")
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vonari
