/*
 * Pins down how ScriptedSource, a capture source that plays back queued turns, behaves, so that
 * tests built on it can rely on it. Turns are pushed in order; each grab plays the next one, hands
 * any frame to the callback and reports the outcome as a result code. Taker supplies that callback
 * and keeps what it was handed. The other checks cover what a frame carries, the device its
 * texture belongs to, and the calls the source counts or records.
 */
#include "support/ScriptedSource.h"

#include <sim/Direct3D.h>

#include <gtest/gtest.h>

#include <vector>

namespace Vonari {
namespace {

// The callback of a capture plug-in: what it was handed, and whether it takes frames.
struct Taker
{
    bool takes = true;
    std::vector<Grab> seen;
    // Copied while the callback runs, so the checks do not depend on how long the list behind
    // grab.dirty lives.
    std::vector<std::vector<Rect>> dirtyLists;

    FrameCallback callback()
    {
        // Captures this, so the Taker must outlive the callback and stay where it is. takes is
        // read on each call, so a test can change it after making the callback.
        return [this](const Grab& grab) {
            seen.push_back(grab);
            // With no dirty list this is a null pointer plus 0, an empty range.
            dirtyLists.emplace_back(grab.dirty, grab.dirty + grab.dirtyCount);
            return takes;
        };
    }
};

TEST(CaptureSource, GrabResultsFollowTheContract)
{
    ScriptedSource source;
    Taker taker;
    const FrameCallback callback = taker.callback();

    struct Case
    {
        const char* name;
        ScriptedSource::Turn turn;
        bool takes;
        int32_t result;
        bool called;
    };
    ScriptedSource::Turn unchanged = ScriptedSource::cpuFrame(4, 2);
    unchanged.frame.newImage = false;
    unchanged.frame.damageValid = true;
    unchanged.frame.unchanged = true;
    // Refusing a new image gives kNoFrame, the same as a time-out; an unchanged one gives
    // kImageUnchanged whether it is taken or not, though the callback still runs.
    const Case cases[] = {
        {"TimeOut", ScriptedSource::timeOut(), true, ICaptureSource::kNoFrame, false},
        {"Taken", ScriptedSource::cpuFrame(4, 2), true, ICaptureSource::kFrameTaken, true},
        {"Refused", ScriptedSource::cpuFrame(4, 2), false, ICaptureSource::kNoFrame, true},
        {"NoNewImage", unchanged, true, ICaptureSource::kImageUnchanged, true},
        {"NoNewImageRefused", unchanged, false, ICaptureSource::kImageUnchanged, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.push(c.turn);
        taker.takes = c.takes;
        taker.seen.clear();
        EXPECT_EQ(source.grab(callback), c.result);
        EXPECT_EQ(taker.seen.size(), c.called ? 1u : 0u);
    }
    // A used-up script times out.
    taker.seen.clear();
    EXPECT_EQ(source.grab(callback), ICaptureSource::kNoFrame);
    EXPECT_TRUE(taker.seen.empty());
    // Five cases and the grab on the used-up script: grabs without a frame count too.
    EXPECT_EQ(source.grabs(), 6);
}

TEST(CaptureSource, FramesCarryPixelsOrATextureOfTheSourcesDeviceWithTheirDamage)
{
    ScriptedSource source;
    source.useDevice();
    ID3D11Texture2D* texture = source.makeTexture(32, 16, DXGI_FORMAT_B8G8R8X8_UNORM);
    ScriptedSource::Turn onGpu = ScriptedSource::textureFrame(texture);
    onGpu.frame.damageValid = true;
    onGpu.dirty = {{0, 0, 8, 8}, {8, 16, 16, 32}};
    source.push(onGpu);
    ScriptedSource::Turn onCpu = ScriptedSource::cpuFrame(6, 3, 0x41);
    onCpu.frame.cpuStable = true;
    source.push(onCpu);

    Taker taker;
    const FrameCallback callback = taker.callback();
    ASSERT_EQ(source.grab(callback), ICaptureSource::kFrameTaken);
    ASSERT_EQ(source.grab(callback), ICaptureSource::kFrameTaken);
    ASSERT_EQ(taker.seen.size(), 2u);

    const Grab& gpu = taker.seen[0];
    EXPECT_EQ(gpu.texture, texture);
    EXPECT_EQ(gpu.pixels, nullptr);
    EXPECT_EQ(gpu.pitch, 0);
    EXPECT_EQ(gpu.format, DXGI_FORMAT_B8G8R8X8_UNORM);
    EXPECT_EQ(gpu.width, 32);
    EXPECT_EQ(gpu.height, 16);
    EXPECT_EQ(taker.dirtyLists[0], onGpu.dirty);
    ID3D11Device* owner = nullptr;
    // GetDevice adds a reference, which the Release below gives back.
    gpu.texture->GetDevice(&owner);
    EXPECT_EQ(owner, source.device());
    owner->Release();
    EXPECT_NE(source.context(), nullptr);

    const Grab& cpu = taker.seen[1];
    EXPECT_EQ(cpu.texture, nullptr);
    ASSERT_NE(cpu.pixels, nullptr);
    // 6 pixels of 4 bytes, with no padding.
    EXPECT_EQ(cpu.pitch, 24);
    EXPECT_EQ(cpu.pixels[0], 0x41);
    EXPECT_TRUE(cpu.cpuStable);
    EXPECT_EQ(cpu.dirty, nullptr);
    EXPECT_EQ(cpu.dirtyCount, 0u);
}

TEST(CaptureSource, AnswersAsToldAndRecordsWhatItIsAsked)
{
    ScriptedSource source;
    EXPECT_EQ(source.device(), nullptr);
    EXPECT_EQ(source.context(), nullptr);
    source.refuseStart(true);
    EXPECT_FALSE(source.start());
    source.refuseStart(false);
    EXPECT_TRUE(source.start());
    // The refused start is counted as well.
    EXPECT_EQ(source.starts(), 2);

    source.setRect({-1584, 0, 0, 1184});
    source.setSize(1584, 1184);
    const RECT rect = source.rect();
    EXPECT_EQ(rect.left, -1584);
    EXPECT_EQ(rect.bottom, 1184);
    int32_t width = 0;
    int32_t height = 0;
    source.size(width, height);
    EXPECT_EQ(width, 1584);
    EXPECT_EQ(height, 1184);

    EXPECT_FALSE(source.displayChanged());
    source.raiseDisplayChange();
    EXPECT_TRUE(source.displayChanged());
    // Reading the change clears it, so one raise is reported once.
    EXPECT_FALSE(source.displayChanged());

    source.setTargetSize(792, 592);
    source.setTargetSize(0, 0);
    source.noteDamage(true);
    source.noteDamage(false);
    // A size of 0 by 0 is recorded like the other one, in the order of the calls.
    EXPECT_EQ(source.targetSizes(), (std::vector<std::pair<int32_t, int32_t>>{{792, 592}, {0, 0}}));
    EXPECT_EQ(source.damageNotes(), (std::vector<bool>{true, false}));
    source.stop();
    EXPECT_EQ(source.stops(), 1);
}

} // namespace
} // namespace Vonari
