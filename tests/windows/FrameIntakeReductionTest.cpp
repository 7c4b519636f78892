/*
 * Checks how the frame intake has captured textures reduced on the GPU to a forced size, and when
 * it takes the CPU way instead. A test scripts the source, starts the intake, then pushes a frame
 * and pumps; the answer says whether a picture was delivered. Reductions queue in a ring and are
 * read oldest first, so a pump may deliver an earlier frame than the one it was given. Pictures
 * come from a seed, which lets each result be matched to its frame. The simulated GPU can be
 * delayed or held to make reductions late.
 */
#include "windows/FrameIntake.h"

#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/ManualClock.h"
#include "support/ScriptedSource.h"
#include "windows/CaptureSourceChoice.h"
#include "windows/GpuReducer.h"
#include "windows/ReductionCases.h"
#include "windows/ReductionShaderReady.h"

#include <d3d11.h>
#include <dxgitype.h>
#include <sim/Compute.h>
#include <sim/Direct3D.h>
#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kFrameWide = 64;
constexpr int32_t kFrameHigh = 48;
// Both sides shrink by the same 1.6, 64 to 40 and 48 to 30, so the content fills the output
// without bars.
constexpr ReductionCase kPanelFit{"frame into the output", "Panel", kFrameWide, kFrameHigh, 40, 30};

// Meets the conditions that lie in the settings: a forced size other than the frame's, and no
// pointer drawn into the frame.
CaptureSettings reducingSettings()
{
    CaptureSettings settings;
    settings.resizeWidth = kPanelFit.outWidth;
    settings.resizeHeight = kPanelFit.outHeight;
    settings.hideCursorInCapture = true;
    return settings;
}

std::vector<uint8_t> imageBytes(const Image& image)
{
    return {image.data(), image.data() + image.byteCount()};
}

class FrameIntakeReductionTest : public testing::Test
{
protected:
    // The tests count on reductions from their first frame, so the shader has to be ready before
    // they start.
    FrameIntakeReductionTest() { awaitReductionShader(); }

    FrameIntake& startIntake(const CaptureSettings& settings)
    {
        source.useDevice();
        source.setSize(kFrameWide, kFrameHigh);
        // A first frame on the CPU, so that start finds one at once.
        source.push(ScriptedSource::cpuFrame(kFrameWide, kFrameHigh));
        // The factory moves `next` away, so startIntake() can be called once in a test.
        intake = std::make_unique<FrameIntake>(
            settings, [this] { return startCaptureSource(std::move(next)); }, clock);
        LogCapture console;
        // ASSERT_TRUE works only in functions returning void, and this one returns a reference.
        EXPECT_TRUE(intake->start());
        return *intake;
    }

    // Frame number `seed` as a texture on the source's device; its picture is kept.
    ScriptedSource::Turn frame(uint32_t seed, DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM,
                               int32_t rotation = DXGI_MODE_ROTATION_IDENTITY)
    {
        // The reference holds until the next picture is added, which may move the vector's
        // elements; it is not used beyond this call.
        const std::vector<uint8_t>& picture = pictures.emplace_back(
            reductionPicture(ReductionPicture::Random, kFrameWide, kFrameHigh, seed));
        ID3D11Texture2D* texture = source.makeTexture(kFrameWide, kFrameHigh, format);
        sim::setTexturePixels(texture, textureBytes(picture, format));
        ScriptedSource::Turn turn = ScriptedSource::textureFrame(texture);
        turn.frame.rotation = rotation;
        return turn;
    }

    // What frame number `seed` reduces to.
    std::vector<uint8_t> reduced(uint32_t seed) const
    {
        // Worked out from the seed alone, so a test can ask for the result of a frame pushed
        // several turns ago.
        return imageBytes(cpuFitted(
            reductionPicture(ReductionPicture::Random, kFrameWide, kFrameHigh, seed), kPanelFit));
    }

    // The answer belongs to this turn, but the picture delivered may be that of an earlier frame.
    int32_t pumpFrame(ScriptedSource::Turn turn)
    {
        source.push(std::move(turn));
        return intake->pump();
    }

    std::unique_ptr<ScriptedSource> next = std::make_unique<ScriptedSource>();
    // Refers to the object and not to the pointer, so tests can go on scripting the source after
    // the intake's factory has moved `next` away. It is initialised from `next` and must stay
    // declared after it.
    ScriptedSource& source = *next;
    MachineClock clock;
    // Declared after the clock it is given, so it is destroyed before the clock.
    std::unique_ptr<FrameIntake> intake;
    std::vector<std::vector<uint8_t>> pictures;
};

TEST_F(FrameIntakeReductionTest, ReducesOnlyWithAForcedSizeAnUprightAcceptedFrameAndNoPointerInIt)
{
    struct Condition
    {
        const char* name;
        int32_t resizeWidth;
        int32_t resizeHeight;
        bool hideCursor;
        bool virtualCursor;
        int32_t rotation;
        DXGI_FORMAT format;
        bool reduced;
    };
    // The first row meets every condition, and each row expected to be false breaks just the one
    // its name gives, so a failure points at the condition concerned.
    constexpr Condition kConditions[] = {
        {"pointer hidden", 40, 30, true, false, DXGI_MODE_ROTATION_IDENTITY,
         DXGI_FORMAT_B8G8R8A8_UNORM, true},
        {"virtual pointer", 40, 30, false, true, DXGI_MODE_ROTATION_IDENTITY,
         DXGI_FORMAT_B8G8R8A8_UNORM, true},
        {"B8G8R8X8", 40, 30, true, false, DXGI_MODE_ROTATION_IDENTITY,
         DXGI_FORMAT_B8G8R8X8_UNORM, true},
        {"rotation unspecified", 40, 30, true, false, DXGI_MODE_ROTATION_UNSPECIFIED,
         DXGI_FORMAT_B8G8R8A8_UNORM, true},
        {"pointer drawn into frames", 40, 30, false, false, DXGI_MODE_ROTATION_IDENTITY,
         DXGI_FORMAT_B8G8R8A8_UNORM, false},
        {"no forced size", 0, 0, true, false, DXGI_MODE_ROTATION_IDENTITY,
         DXGI_FORMAT_B8G8R8A8_UNORM, false},
        {"forced size of the frame", kFrameWide, kFrameHigh, true, false,
         DXGI_MODE_ROTATION_IDENTITY, DXGI_FORMAT_B8G8R8A8_UNORM, false},
        {"turned a quarter", 40, 30, true, false, DXGI_MODE_ROTATION_ROTATE90,
         DXGI_FORMAT_B8G8R8A8_UNORM, false},
        {"turned half", 40, 30, true, false, DXGI_MODE_ROTATION_ROTATE180,
         DXGI_FORMAT_B8G8R8A8_UNORM, false},
        // Converted to BGRX on the CPU before the reducer is asked.
        {"R8G8B8A8", 40, 30, true, false, DXGI_MODE_ROTATION_IDENTITY,
         DXGI_FORMAT_R8G8B8A8_UNORM, false},
        {"half float", 40, 30, true, false, DXGI_MODE_ROTATION_IDENTITY,
         DXGI_FORMAT_R16G16B16A16_FLOAT, false},
    };
    uint32_t seed = 1;
    for (const Condition& condition : kConditions) {
        SCOPED_TRACE(condition.name);
        // Replacing `next` destroys the object the fixture's `source` refers to, so this test may
        // use only `scripted`.
        next = std::make_unique<ScriptedSource>();
        ScriptedSource& scripted = *next;
        CaptureSettings settings;
        settings.resizeWidth = condition.resizeWidth;
        settings.resizeHeight = condition.resizeHeight;
        settings.hideCursorInCapture = condition.hideCursor;
        settings.virtualCursor = condition.virtualCursor;
        scripted.useDevice();
        scripted.setSize(kFrameWide, kFrameHigh);
        scripted.push(ScriptedSource::cpuFrame(kFrameWide, kFrameHigh));
        FrameIntake conditioned(
            settings, [this] { return startCaptureSource(std::move(next)); }, clock);
        LogCapture console;
        ASSERT_TRUE(conditioned.start());
        // Read after the start, so that only work dispatched for the frame below counts.
        const std::size_t dispatches = sim::dispatches().size();
        // Half float has four channels of 16 bits, 8 bytes a pixel; the other formats here have
        // four of 8 bits.
        const std::size_t bytesPerPixel =
            condition.format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
        ID3D11Texture2D* texture =
            scripted.makeTexture(kFrameWide, kFrameHigh, condition.format);
        sim::setTexturePixels(texture, std::vector<uint8_t>(std::size_t(kFrameWide) * kFrameHigh
                                                                * bytesPerPixel,
                                                            uint8_t(seed++)));
        ScriptedSource::Turn turn = ScriptedSource::textureFrame(texture);
        turn.frame.rotation = condition.rotation;
        scripted.push(std::move(turn));
        // The frame is taken either way; the dispatch count and directValid() tell whether the GPU
        // reduced it.
        EXPECT_EQ(conditioned.pump(), FrameIntake::kFrameTaken);
        EXPECT_EQ(sim::dispatches().size() > dispatches, condition.reduced);
        EXPECT_EQ(conditioned.directValid(), condition.reduced);
        if (condition.reduced) {
            EXPECT_EQ(conditioned.directImage().width, 40);
            EXPECT_EQ(conditioned.directImage().height, 30);
        }
    }
}

TEST_F(FrameIntakeReductionTest, ReducedFrameIsTheCpuFitOfIt)
{
    FrameIntake& reducing = startIntake(reducingSettings());
    ASSERT_EQ(pumpFrame(frame(1)), FrameIntake::kFrameTaken);
    ASSERT_TRUE(reducing.directValid());
    EXPECT_EQ(imageBytes(reducing.directImage()), reduced(1));
}

TEST_F(FrameIntakeReductionTest, AReductionThatMissesItsTwoMillisecondsIsDeliveredByTheNextFrame)
{
    FrameIntake& reducing = startIntake(reducingSettings());
    const uint64_t taken = reducing.frameCount();
    // The 2 ms wait and the 5 ms of work on one clock, slowed down so that a loaded machine's
    // scheduling cannot stretch the wait past the work.
    sim::setClockFactor(0.02);
    // At a factor of 0.02 the 2 ms wait lasts 100 ms of real time and the 5 ms of work 250 ms,
    // which leaves 150 ms of slack.
    sim::setComputeDelay(5);
    EXPECT_EQ(pumpFrame(frame(1)), FrameIntake::kNoFrame);
    EXPECT_EQ(reducing.frameCount(), taken);
    // Lets frame 1's work run out before the next pump. Frame 2's own reduction then misses its
    // wait in turn and comes out with frame 3.
    Sleep(5);
    ASSERT_EQ(pumpFrame(frame(2)), FrameIntake::kFrameTaken);
    EXPECT_EQ(imageBytes(reducing.directImage()), reduced(1));
    Sleep(5);
    ASSERT_EQ(pumpFrame(frame(3)), FrameIntake::kFrameTaken);
    EXPECT_EQ(imageBytes(reducing.directImage()), reduced(2));
}

// Four frames that miss fill the ring; a refused frame still reads the oldest reduction, so
// once the GPU finishes, frames flow again in their order.
TEST_F(FrameIntakeReductionTest, AFullRingDrainsInOrderOnceTheWorkFinishes)
{
    FrameIntake& reducing = startIntake(reducingSettings());
    sim::holdCompute(true);
    // Frames 1 to 4 take a slot each. The fifth finds the ring full and is not dispatched, so its
    // picture is never delivered.
    for (uint32_t seed = 1; seed <= 5; ++seed)
        EXPECT_EQ(pumpFrame(frame(seed)), FrameIntake::kNoFrame) << "frame " << seed;
    EXPECT_EQ(sim::dispatches().size(), 4u);
    // Finishes the work queued so far; the hold stays on for what is dispatched later.
    sim::finishCompute();
    // Frame 6 still meets a full ring and is refused, but its pump reads frame 1 and so frees a
    // slot. Frames 7, 8 and 9 then go in as 2, 3 and 4 come out.
    for (uint32_t seed = 6, delivered = 1; delivered <= 4; ++seed, ++delivered) {
        ASSERT_EQ(pumpFrame(frame(seed)), FrameIntake::kFrameTaken) << "frame " << seed;
        EXPECT_EQ(imageBytes(reducing.directImage()), reduced(delivered))
            << "frame " << seed << " should hand out frame " << delivered;
    }
    sim::holdCompute(false);
    // Frames 7 to 9 went into the ring while it drained; they come out first, in order.
    for (const uint32_t delivered : {7u, 8u, 9u}) {
        // Seeds 107 to 109 keep the new frames distinct from those awaited.
        ASSERT_EQ(pumpFrame(frame(100 + delivered)), FrameIntake::kFrameTaken);
        EXPECT_EQ(imageBytes(reducing.directImage()), reduced(delivered));
    }
}

TEST_F(FrameIntakeReductionTest, AFrameThatCannotBeReducedWithNothingPendingTakesTheCpuFit)
{
    FrameIntake& reducing = startIntake(reducingSettings());
    // frame() makes a texture itself, so it has to run before the failure is set, which is meant
    // for the reducer's copy.
    ScriptedSource::Turn first = frame(1);
    // The reducer's copy of the frame cannot be made.
    sim::failNext("ID3D11Device::CreateTexture2D", ERROR_NOT_ENOUGH_MEMORY);
    ASSERT_EQ(pumpFrame(std::move(first)), FrameIntake::kFrameTaken);
    EXPECT_FALSE(reducing.directValid());
    ASSERT_TRUE(reducing.frameBufferValid());
    // The buffer holds the frame at its full 64 x 48, not yet fitted to 40 x 30.
    EXPECT_EQ(reducing.frameBuffer(), pictures.back());
}

TEST_F(FrameIntakeReductionTest, NoFrameGoesOutOlderThanOneDeliveredBeforeIt)
{
    FrameIntake& reducing = startIntake(reducingSettings());
    sim::holdCompute(true);
    EXPECT_EQ(pumpFrame(frame(1)), FrameIntake::kNoFrame);
    // Taken on the CPU while frame 1 is still in the ring.
    ASSERT_EQ(pumpFrame(frame(2, DXGI_FORMAT_R8G8B8A8_UNORM)), FrameIntake::kFrameTaken);
    EXPECT_FALSE(reducing.directValid());
    sim::holdCompute(false);
    sim::finishCompute();
    // Frame 1's reduction is finished by now, but frame 2 has already gone out, so frame 1 is
    // passed over and frame 3 delivered.
    ASSERT_EQ(pumpFrame(frame(3)), FrameIntake::kFrameTaken);
    EXPECT_EQ(imageBytes(reducing.directImage()), reduced(3));
}

TEST_F(FrameIntakeReductionTest, AFrameWithNothingNewStillReadsAPendingReduction)
{
    FrameIntake& reducing = startIntake(reducingSettings());
    ASSERT_EQ(pumpFrame(frame(1)), FrameIntake::kFrameTaken);
    sim::holdCompute(true);
    EXPECT_EQ(pumpFrame(frame(2)), FrameIntake::kNoFrame);
    sim::finishCompute();
    // The same picture in a new texture, marked as unchanged: the turn brings nothing to reduce
    // and is left to read frame 2's reduction.
    ScriptedSource::Turn same = frame(2);
    same.frame.newImage = false;
    EXPECT_EQ(pumpFrame(std::move(same)), FrameIntake::kFrameTaken);
    EXPECT_EQ(imageBytes(reducing.directImage()), reduced(2));
}

// An idle desktop hands over no frame at all: the turns without one read the last reduction.
TEST_F(FrameIntakeReductionTest, AReductionThatMissedIsReadOnATurnWithoutAFrame)
{
    FrameIntake& reducing = startIntake(reducingSettings());
    ASSERT_EQ(pumpFrame(frame(1)), FrameIntake::kFrameTaken);
    sim::holdCompute(true);
    EXPECT_EQ(pumpFrame(frame(2)), FrameIntake::kNoFrame);
    // The work is still held, so a turn without a frame finds nothing to read.
    EXPECT_EQ(pumpFrame(ScriptedSource::timeOut()), FrameIntake::kNoFrame);
    sim::holdCompute(false);
    sim::finishCompute();
    EXPECT_EQ(pumpFrame(ScriptedSource::timeOut()), FrameIntake::kFrameTaken);
    EXPECT_EQ(imageBytes(reducing.directImage()), reduced(2));
    // Frame 2 has been handed out once and must not be delivered again.
    EXPECT_EQ(pumpFrame(ScriptedSource::timeOut()), FrameIntake::kNoFrame);
}

// The wait for a reduction is the handed clock's: on a clock that stands still it lasts until
// the clock moves, and work the GPU finished meanwhile is seen at the next look.
TEST_F(FrameIntakeReductionTest, AFrameWaitsForItsReductionOnTheHandedClock)
{
    using namespace std::chrono_literals;
    // Moves only when the test advances it, so real time cannot end the 2 ms wait. The test builds
    // its own intake because the fixture's runs on the machine clock.
    ManualClock standing;
    source.useDevice();
    source.setSize(kFrameWide, kFrameHigh);
    source.push(ScriptedSource::cpuFrame(kFrameWide, kFrameHigh));
    FrameIntake waiting(
        reducingSettings(), [this] { return startCaptureSource(std::move(next)); }, standing);
    {
        LogCapture console;
        ASSERT_TRUE(waiting.start());
    }
    sim::holdCompute(true);
    source.push(frame(1));
    // pump() blocks until its wait ends, so it runs on another thread while this one moves the
    // clock. The intake is not touched here until get() has returned.
    std::future<int32_t> pumped = std::async(std::launch::async, [&] { return waiting.pump(); });
    EXPECT_TRUE(standing.settle());
    // A timeout of zero only looks: with the work held and the clock still, the pump must not have
    // returned.
    EXPECT_EQ(pumped.wait_for(0s), std::future_status::timeout);
    sim::finishCompute();
    // 100 us is far below the 2 ms limit, so the pump returns because the work is done and not
    // because time ran out.
    standing.advance(100us);
    EXPECT_EQ(pumped.get(), FrameIntake::kFrameTaken);
    EXPECT_EQ(imageBytes(waiting.directImage()), reduced(1));

    // Never finished: the wait ends at its 2 ms.
    source.push(frame(2));
    pumped = std::async(std::launch::async, [&] { return waiting.pump(); });
    EXPECT_TRUE(standing.settle());
    // At 1900 us the pump must still be waiting; the 100 us added afterwards make up the 2000 us
    // at which it gives up.
    standing.advance(1900us);
    EXPECT_TRUE(standing.settle());
    EXPECT_EQ(pumped.wait_for(0s), std::future_status::timeout);
    standing.advance(100us);
    EXPECT_EQ(pumped.get(), FrameIntake::kNoFrame);
    sim::holdCompute(false);
}

TEST_F(FrameIntakeReductionTest, ADeviceChangeReleasesTheReducersObjects)
{
    FrameIntake& reducing = startIntake(reducingSettings());
    ASSERT_EQ(pumpFrame(frame(1)), FrameIntake::kFrameTaken);
    sim::holdCompute(true);
    EXPECT_EQ(pumpFrame(frame(2)), FrameIntake::kNoFrame);
    source.renewDevice();
    // Frame 3 is dispatched on the new device and held like frame 2, so this turn has nothing to
    // deliver.
    EXPECT_EQ(pumpFrame(frame(3)), FrameIntake::kNoFrame);
    // The reducer must let go of the old device's objects without calling them again after their
    // release.
    EXPECT_EQ(sim::callsOnReleasedObjects(), 0u);
    // Frame 2 went with the old device; frame 3 is read next.
    sim::holdCompute(false);
    ASSERT_EQ(pumpFrame(frame(4)), FrameIntake::kFrameTaken);
    EXPECT_EQ(imageBytes(reducing.directImage()), reduced(3));
    EXPECT_TRUE(sim::direct3DRefusals().empty());
}

} // namespace
} // namespace Vonari
