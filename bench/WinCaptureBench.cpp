#include "base/Clock.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/CopyFigures.h"
#include "support/ScriptedSource.h"
#include "windows/CaptureSourceChoice.h"
#include "windows/WinCapture.h"

#include <d3d11.h>
#include <sim/Direct3D.h>

#include <benchmark/benchmark.h>

#include <array>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

enum class Change
{
    None,       // only the pointer moved
    Reported,   // about 1 %, with the source's dirty rectangle
    Compared,   // about 1 %, without the source's damage
    Whole,      // every pixel, reported as the whole frame
};

struct TurnCase
{
    const char* name;
    Change change;
    int32_t width, height; // the desktop; the output is always the tablet's
};

constexpr TurnCase kTurnCases[] = {
    {"unchanged desktop", Change::None, kFrameWidth, kFrameHeight},
    {"1 % with the source's damage", Change::Reported, kFrameWidth, kFrameHeight},
    {"1 % by comparison", Change::Compared, kFrameWidth, kFrameHeight},
    {"full change", Change::Whole, kFrameWidth, kFrameHeight},
    {"forced fit from 2560x1600", Change::Compared, 2560, 1600},
};

// 158 x 118 pixels, about 1 % of the tablet's frame.
constexpr Rect kSmallChange{500, 700, 618, 858};

// One capture turn of the frame pump, grab and copyFrame, on texture frames of the simulated
// machine that alternate between two pictures differing as the case says. The real pointer is
// drawn into frames (none shows), so a forced size is fitted on the CPU.
void BM_CaptureTurn(benchmark::State& state)
{
    const TurnCase& turnCase = kTurnCases[state.range(0)];
    const std::size_t bytes = std::size_t(turnCase.width) * std::size_t(turnCase.height) * 4;

    auto owned = std::make_unique<ScriptedSource>();
    ScriptedSource& source = *owned;
    source.useDevice();
    source.setSize(turnCase.width, turnCase.height);
    std::array<ID3D11Texture2D*, 2> textures{};
    std::vector<uint8_t> pixels = noiseBytes(bytes, 5);
    for (std::size_t i = 0; i < textures.size(); ++i) {
        textures[i] = source.makeTexture(turnCase.width, turnCase.height);
        if (i == 1 && turnCase.change == Change::Whole) {
            pixels = noiseBytes(bytes, 6);
        } else if (i == 1) {
            for (int32_t y = kSmallChange.top; y < kSmallChange.bottom; ++y)
                for (int32_t x = kSmallChange.left * 4; x < kSmallChange.right * 4; ++x)
                    pixels[std::size_t(y) * std::size_t(turnCase.width) * 4 + std::size_t(x)] ^=
                        0x5A;
        }
        sim::setTexturePixels(textures[i], pixels);
    }
    const CaptureSettings settings{.resizeWidth = kFrameWidth, .resizeHeight = kFrameHeight};
    WinCapture capture(
        settings, [&owned] { return startCaptureSource(std::move(owned)); }, Clock::steady());
    source.push(ScriptedSource::textureFrame(textures[0]));
    capture.start();
    Image delivered;
    capture.grab();
    capture.copyFrame(delivered);

    const auto turnOn = [&](std::size_t index) {
        ScriptedSource::Turn turn = ScriptedSource::textureFrame(textures[index]);
        turn.frame.damageValid = turnCase.change != Change::Compared;
        turn.frame.newImage = turnCase.change != Change::None;
        turn.frame.unchanged = turnCase.change == Change::None;
        turn.frame.wholeFrame = turnCase.change == Change::Whole;
        if (turnCase.change == Change::Reported)
            turn.dirty = {kSmallChange};
        return turn;
    };
    std::array<ScriptedSource::Turn, 2> turns{turnOn(0), turnOn(1)};

    PlainCopy copy(std::size_t(kFrameWidth) * kFrameHeight * 4);
    std::size_t next = 1;
    const auto turned = [&] {
        source.push(turns[next]);
        next ^= 1;
        const auto start = BenchClock::now();
        capture.grab();
        if (!capture.copyFrame(delivered))
            return -1.0;
        benchmark::ClobberMemory();
        return secondsSince(start);
    };
    if (const auto totals = timeSideBySide(state, turned, copy))
        reportAgainstCopy(state, turnCase.name, *totals);
}

BENCHMARK(BM_CaptureTurn)
    ->DenseRange(0, int64_t(std::size(kTurnCases)) - 1)
    ->ArgName("case")
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vonari
