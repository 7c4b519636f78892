/*
 * Runs GpuReducer on a simulated Direct3D 11 machine and compares the pixels it reads back with
 * those of the CPU scaler. A reducer is attached to a device and context, polled until its shader
 * is made, given a texture by dispatch, and polled again for the oldest pending result. The
 * machine can hold compute work, make a named call fail and count flushes, dispatches and live
 * objects, which is how refusals, pending counts and release are checked. Compiling has
 * process-wide state, so tests that alter its outcome start a fresh process.
 */
#include "windows/GpuReducer.h"

#include "support/FreshProcess.h"
#include "support/LogCapture.h"
#include "support/TextureDesc.h"
#include "support/WaitUntil.h"
#include "windows/CaptureFit.h"
#include "windows/ComRef.h"
#include "windows/ReductionCases.h"

#include <d3d11.h>
#include <sim/Compute.h>
#include <sim/Direct3D.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// The format a grey reduction must report: one byte a pixel, as the comparison in the grey test
// walks it.
constexpr PixelFormat kGreyPixels{8, 8, 0, 1, 255, 0, 0, 0, 0, 0};

// A device of the simulated machine with textures on it and a reducer attached to it.
class ReducerRig
{
public:
    explicit ReducerRig(D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0)
    {
        // With a single level in the list, device creation cannot settle on another one, so a rig
        // asked for 10.1 really gets a 10.1 device.
        const D3D_FEATURE_LEVEL levels[] = {level};
        // EXPECT and not ASSERT, because a constructor cannot use the return statement that ASSERT
        // expands to.
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 1,
                                    D3D11_SDK_VERSION, device.put(), nullptr, context.put()),
                  S_OK);
    }
    // The destructor's body runs before the members are destroyed, so the device, context and
    // textures are still there while the reducer lets go of its objects.
    ~ReducerRig() { reducer.release(); }

    // Attached, with the shader made.
    bool attachReady()
    {
        // Takes the console lines of this attach for itself, so callers that check messages attach
        // directly with a capture of their own.
        LogCapture console;
        // A successful attach does not mean the shader exists yet, hence the wait on ready(). When
        // attach is refused the wait is skipped and the answer is false at once.
        return reducer.attach(device.get(), context.get())
               && waitUntil([this] { return reducer.ready(); });
    }

    // Makes a texture the shader can read and fills it. The rig keeps the reference, so callers
    // get a plain pointer that stays good for the rig's life: growth of the vector moves the
    // references, not the COM objects they point to.
    ID3D11Texture2D* texture(int32_t width, int32_t height, DXGI_FORMAT format,
                             const std::vector<uint8_t>& pixels)
    {
        const D3D11_TEXTURE2D_DESC desc = textureDesc(
            UINT(width), UINT(height), format, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
        ComRef<ID3D11Texture2D>& made = textures.emplace_back();
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, made.put()), S_OK);
        sim::setTexturePixels(made.get(), pixels);
        return made.get();
    }

    // Goes through CaptureFit, so the parameters carry the same letterboxing as the CPU path's and
    // a test needs to give just the two sizes.
    ReductionParams fitOf(int32_t width, int32_t height, int32_t outWidth, int32_t outHeight,
                          bool grey = false)
    {
        return ReductionParams::of(CaptureFit(width, height, outWidth, outHeight), grey);
    }

    // Polls until the oldest reduction is read or given up; the work is finished first.
    int32_t finishAndPoll(Image& image)
    {
        // Completes the work even while compute is held, so the poll that follows does not answer
        // kNotFinished.
        sim::finishCompute();
        return reducer.poll(image);
    }

    // Members are destroyed in reverse order: the reducer goes first, then the textures, and the
    // device last.
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    std::vector<ComRef<ID3D11Texture2D>> textures;
    GpuReducer reducer;
};

class GpuReducerTest : public testing::Test
{
protected:
    ReducerRig rig;
};

// The parameter is an index into kReductionCases, and every case gets a rig of its own.
class GpuReducerTwinTest : public testing::TestWithParam<int>
{
protected:
    ReducerRig rig;
};

TEST_P(GpuReducerTwinTest, GivesTheCpuFitsBytes)
{
    ASSERT_TRUE(rig.attachReady());
    const ReductionCase& fit = kReductionCases[GetParam()];
    // The second argument differs from case to case: parameter 0 gives 1, parameter 1 gives 3,
    // parameter 2 gives 5.
    forEachReductionInput(fit, 1 + uint32_t(GetParam()) * 2,
                          [&](const std::vector<uint8_t>& pixels, DXGI_FORMAT format,
                              const Image& want) {
                              ID3D11Texture2D* texture =
                                  rig.texture(fit.srcWidth, fit.srcHeight, format, pixels);
                              // A failed ASSERT in here returns from the lambda, not from the test
                              // body.
                              ASSERT_TRUE(rig.reducer.dispatch(
                                  texture, rig.fitOf(fit.srcWidth, fit.srcHeight, fit.outWidth,
                                                     fit.outHeight)));
                              Image got;
                              ASSERT_EQ(rig.finishAndPoll(got), GpuReducer::kRead);
                              ASSERT_EQ(got.width, fit.outWidth);
                              ASSERT_EQ(got.height, fit.outHeight);
                              ASSERT_TRUE(got.hasFormat(kFrameFormat));
                              // An empty string means no difference. Both images are walked with
                              // the stride of the expected one, so the result's rows must be laid
                              // out the same way; the size and format checks above come first for
                              // that reason.
                              EXPECT_EQ(firstReductionDifference(got.data(), want.data(),
                                                                 want.stride(), want.height, 4),
                                        "");
                          });
}

// Range leaves out its end value, so the last index is the table's size less one.
INSTANTIATE_TEST_SUITE_P(Fits, GpuReducerTwinTest,
                         testing::Range(0, int(std::size(kReductionCases))),
                         [](const testing::TestParamInfo<int>& info) {
                             return reductionCaseName(info.param);
                         });

TEST_F(GpuReducerTest, DesktopFourKIntoThePanelIsLetterboxedInOneDispatch)
{
    // The width limits the scale: 2160 * 1584 / 3840 = 891 rows of content. That leaves 1184 - 891
    // = 293 rows for the bars, and halving rounds down to 146 above, with 147 below.
    const CaptureFit fit(3840, 2160, 1584, 1184);
    EXPECT_EQ(fit.contentWidth, 1584);
    EXPECT_EQ(fit.contentHeight, 891);
    EXPECT_EQ(fit.contentX, 0);
    EXPECT_EQ(fit.contentY, 146);
    EXPECT_FALSE(fit.bilinear);
    ASSERT_TRUE(rig.attachReady());
    ID3D11Texture2D* texture =
        rig.texture(3840, 2160, DXGI_FORMAT_B8G8R8A8_UNORM,
                    reductionPicture(ReductionPicture::Structured, 3840, 2160, 7));
    ASSERT_TRUE(rig.reducer.dispatch(texture, ReductionParams::of(fit, false)));
    const std::vector<sim::DispatchRecord> dispatches = sim::dispatches();
    ASSERT_EQ(dispatches.size(), 1u);
    // A group covers 8 by 8 pixels: 1584 / 8 = 198 and 1184 / 8 = 148. The height is that of the
    // whole panel and not of the 891 content rows, so the same dispatch also writes the bars.
    EXPECT_EQ(dispatches[0].groupsX, 198u);
    EXPECT_EQ(dispatches[0].groupsY, 148u);
    EXPECT_EQ(dispatches[0].groupsZ, 1u);
}

TEST_F(GpuReducerTest, GreyOutputPacksFourPixelsAnElementAndIsCopiedRowByRow)
{
    ASSERT_TRUE(rig.attachReady());
    // The odd width is deliberate input: 1583 is not a multiple of four, so the last element of a
    // row holds three pixels and one spare byte.
    const ReductionCase fit{"grey", "Grey", 3840, 2160, 1583, 1184};
    const std::vector<uint8_t> picture =
        reductionPicture(ReductionPicture::Random, fit.srcWidth, fit.srcHeight, 11);
    ID3D11Texture2D* texture =
        rig.texture(fit.srcWidth, fit.srcHeight, DXGI_FORMAT_B8G8R8A8_UNORM, picture);
    ASSERT_TRUE(rig.reducer.dispatch(texture, rig.fitOf(3840, 2160, 1583, 1184, true)));
    // 396 elements (1584 bytes) a row.
    EXPECT_EQ(sim::dispatches().back().groupsX, 50u);
    Image got;
    ASSERT_EQ(rig.finishAndPoll(got), GpuReducer::kRead);
    ASSERT_EQ(got.width, 1583);
    ASSERT_EQ(got.height, 1184);
    ASSERT_TRUE(got.hasFormat(kGreyPixels));
    const std::vector<uint8_t> want = greyReference(cpuFitted(picture, fit));
    // Rows of the image are 1583 bytes while rows of the buffer are 1584. One copy of the whole
    // block would shift each following row by a byte, which this comparison would show.
    EXPECT_EQ(firstReductionDifference(got.data(), want.data(), 1583, 1184, 1), "");
}

TEST_F(GpuReducerTest, AFifthDispatchWithFourPendingIsRefused)
{
    ASSERT_TRUE(rig.attachReady());
    // Without the hold the work could finish between dispatches; held, the slots stay taken until
    // finishCompute.
    sim::holdCompute(true);
    ID3D11Texture2D* texture = rig.texture(64, 48, DXGI_FORMAT_B8G8R8A8_UNORM,
                                           reductionPicture(ReductionPicture::Random, 64, 48, 3));
    for (int i = 0; i < GpuReducer::kRingSlots; ++i)
        EXPECT_TRUE(rig.reducer.dispatch(texture, rig.fitOf(64, 48, 40, 30)));
    EXPECT_FALSE(rig.reducer.dispatch(texture, rig.fitOf(64, 48, 40, 30)));
    EXPECT_EQ(rig.reducer.pending(), 4);
    Image got;
    // An unfinished reduction keeps its slot: the later count of 3 comes from the one read that
    // succeeds, not from this poll.
    EXPECT_EQ(rig.reducer.poll(got), GpuReducer::kNotFinished);
    EXPECT_EQ(rig.finishAndPoll(got), GpuReducer::kRead);
    EXPECT_EQ(rig.reducer.pending(), 3);
    // The slot freed by that read can be used again while three others are still pending.
    EXPECT_TRUE(rig.reducer.dispatch(texture, rig.fitOf(64, 48, 40, 30)));
}

// The result buffer only grows and each slot's staging buffer grows on its own, so a slot can
// be smaller than the result: only the reduction's own bytes are copied into it.
TEST_F(GpuReducerTest, OutputSizesThatShrinkAndGrowReadBackWhole)
{
    ASSERT_TRUE(rig.attachReady());
    const std::vector<uint8_t> picture = reductionPicture(ReductionPicture::Random, 64, 48, 10);
    ID3D11Texture2D* texture = rig.texture(64, 48, DXGI_FORMAT_B8G8R8A8_UNORM, picture);
    // The sizes need 20 * 15 * 4 = 1200 bytes, then 4800, then 1200 again. In the last round the
    // result buffer has room for 4800 bytes but the reduction fills just the first 1200.
    for (const ReductionCase& fit : {ReductionCase{"small", "Small", 64, 48, 20, 15},
                                     ReductionCase{"large", "Large", 64, 48, 40, 30},
                                     ReductionCase{"small", "Small", 64, 48, 20, 15}}) {
        SCOPED_TRACE(fit.name);
        ASSERT_TRUE(rig.reducer.dispatch(texture, rig.fitOf(64, 48, fit.outWidth, fit.outHeight)));
        Image got;
        // No finishCompute is needed here because compute is not held.
        ASSERT_EQ(rig.reducer.poll(got), GpuReducer::kRead);
        const Image want = cpuFitted(picture, fit);
        EXPECT_EQ(firstReductionDifference(got.data(), want.data(), want.stride(), want.height, 4),
                  "");
    }
    // Direct3D copy calls return nothing, so a copy with mismatched sizes shows up in the
    // machine's list of refused calls and not in a return value.
    EXPECT_TRUE(sim::direct3DRefusals().empty());
}

// Reductions are submitted as they are dispatched: a poll that asks without flushing would
// otherwise wait for ever.
TEST_F(GpuReducerTest, EveryDispatchSubmitsItsWork)
{
    ASSERT_TRUE(rig.attachReady());
    ID3D11Texture2D* texture = rig.texture(64, 48, DXGI_FORMAT_B8G8R8X8_UNORM,
                                           reductionPicture(ReductionPicture::Random, 64, 48, 4));
    // Counted after the attach, so flushes made while setting up do not enter the difference.
    const unsigned flushes = sim::contextFlushes();
    ASSERT_TRUE(rig.reducer.dispatch(texture, rig.fitOf(64, 48, 40, 30)));
    EXPECT_EQ(sim::contextFlushes(), flushes + 1);
    Image got;
    EXPECT_EQ(rig.reducer.poll(got), GpuReducer::kRead);
}

TEST_F(GpuReducerTest, NothingPendingAndUnreadyAnswers)
{
    Image image;
    // Before an attach the answer is kFailed; once ready, with no work queued, it is
    // kNothingPending. Callers can tell the two states apart.
    EXPECT_EQ(rig.reducer.poll(image), GpuReducer::kFailed);
    ASSERT_TRUE(rig.attachReady());
    EXPECT_EQ(rig.reducer.poll(image), GpuReducer::kNothingPending);
    ID3D11Texture2D* texture = rig.texture(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM,
                                           reductionPicture(ReductionPicture::Random, 8, 8, 5));
    EXPECT_FALSE(rig.reducer.dispatch(nullptr, rig.fitOf(8, 8, 4, 4)));
    // An output with a zero side is refused even though the texture itself is usable.
    EXPECT_FALSE(rig.reducer.dispatch(texture, rig.fitOf(8, 8, 0, 4)));
    // A readable texture in a format the reducer does not take. It has 8 bytes a pixel, so 8 * 8
    // pixels need 512 bytes.
    ID3D11Texture2D* halfFloat = rig.texture(8, 8, DXGI_FORMAT_R16G16B16A16_FLOAT,
                                             std::vector<uint8_t>(8 * 8 * 8));
    EXPECT_FALSE(rig.reducer.dispatch(halfFloat, rig.fitOf(8, 8, 4, 4)));
    EXPECT_EQ(rig.reducer.pending(), 0);
}

// Each object a dispatch makes, and the constants' map, can fail: the dispatch is refused, no
// slot stays taken, and the next dispatch works.
TEST_F(GpuReducerTest, EachFailedSetUpStepRefusesTheDispatchAndTakesNoSlot)
{
    struct Step
    {
        // The call to make fail, and which of the calls to it counted from the moment the failure
        // is set. CreateBuffer is listed with 1 and 2 because a first dispatch makes more than one
        // buffer.
        const char* function;
        unsigned nth;
    };
    constexpr Step kSteps[] = {
        {"ID3D11Device::CreateTexture2D", 1},          {"ID3D11Device::CreateShaderResourceView", 1},
        {"ID3D11Device::CreateBuffer", 1},             {"ID3D11Device::CreateUnorderedAccessView", 1},
        {"ID3D11Device::CreateBuffer", 2},             {"ID3D11Device::CreateQuery", 1},
        {"ID3D11DeviceContext::Map", 1},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(std::string(step.function) + " #" + std::to_string(step.nth));
        // Buffers are kept from one dispatch to the next, so a used reducer might not make the
        // call that is meant to fail. A new rig makes them all again.
        ReducerRig fresh;
        ASSERT_TRUE(fresh.attachReady());
        // Made before the failure is set: this helper calls CreateTexture2D too and would use up
        // the first step's failure itself.
        ID3D11Texture2D* texture =
            fresh.texture(32, 24, DXGI_FORMAT_B8G8R8A8_UNORM,
                          reductionPicture(ReductionPicture::Random, 32, 24, 6));
        sim::failNext(step.function, ERROR_NOT_ENOUGH_MEMORY, step.nth);
        EXPECT_FALSE(fresh.reducer.dispatch(texture, fresh.fitOf(32, 24, 20, 15)));
        EXPECT_EQ(fresh.reducer.pending(), 0);
        // The failure is spent, so the same reducer must now complete what the refused dispatch
        // left half made.
        EXPECT_TRUE(fresh.reducer.dispatch(texture, fresh.fitOf(32, 24, 20, 15)));
        Image got;
        EXPECT_EQ(fresh.reducer.poll(got), GpuReducer::kRead);
    }
}

TEST_F(GpuReducerTest, AFailedReadbackMapRetiresItsSlot)
{
    ASSERT_TRUE(rig.attachReady());
    ID3D11Texture2D* texture = rig.texture(32, 24, DXGI_FORMAT_B8G8R8A8_UNORM,
                                           reductionPicture(ReductionPicture::Random, 32, 24, 8));
    ASSERT_TRUE(rig.reducer.dispatch(texture, rig.fitOf(32, 24, 20, 15)));
    ASSERT_TRUE(rig.reducer.dispatch(texture, rig.fitOf(32, 24, 20, 15)));
    // Set after both dispatches, because a dispatch also maps a buffer, for its constants, and
    // would take the failure.
    sim::failNext("ID3D11DeviceContext::Map", ERROR_GEN_FAILURE);
    Image got;
    EXPECT_EQ(rig.reducer.poll(got), GpuReducer::kFailed);
    // The failed reduction is dropped, not retried: one of two remains, and the next poll reads
    // that one.
    EXPECT_EQ(rig.reducer.pending(), 1);
    EXPECT_EQ(rig.reducer.poll(got), GpuReducer::kRead);
    EXPECT_EQ(rig.reducer.poll(got), GpuReducer::kNothingPending);
}

TEST_F(GpuReducerTest, ReleaseLetsGoOfEveryObjectAndTheDevice)
{
    // The count includes the objects of the fixture's own rig, so the test compares with it and
    // not with zero.
    const std::size_t before = sim::liveComObjects();
    {
        ReducerRig other;
        ASSERT_TRUE(other.attachReady());
        ID3D11Texture2D* texture =
            other.texture(32, 24, DXGI_FORMAT_B8G8R8A8_UNORM,
                          reductionPicture(ReductionPicture::Random, 32, 24, 9));
        // Keeps the reduction unfinished, so release has to drop a slot whose work is still
        // pending.
        sim::holdCompute(true);
        ASSERT_TRUE(other.reducer.dispatch(texture, other.fitOf(32, 24, 20, 15)));
        // The rig's destructor releases once more at the end of the block, so this also covers a
        // second release.
        other.reducer.release();
        EXPECT_EQ(other.reducer.pending(), 0);
        EXPECT_FALSE(other.reducer.ready());
        Image got;
        EXPECT_EQ(other.reducer.poll(got), GpuReducer::kFailed);
    }
    EXPECT_EQ(sim::liveComObjects(), before);
    EXPECT_EQ(sim::callsOnReleasedObjects(), 0u);
}

TEST_F(GpuReducerTest, DeviceBelowFeatureLevelElevenScalesOnTheCpu)
{
    ReducerRig old(D3D_FEATURE_LEVEL_10_1);
    LogCapture console;
    // Refused at once, so a caller knows from the return value that it must scale on the CPU; the
    // message goes to the output, not to the errors.
    EXPECT_FALSE(old.reducer.attach(old.device.get(), old.context.get()));
    EXPECT_EQ(console.output(), "GPU below feature level 11: scaling on the CPU\n");
    EXPECT_FALSE(old.reducer.ready());
}

TEST_F(GpuReducerTest, AFailedShaderCreationParksTheReducerUntilReleased)
{
    sim::failNext("ID3D11Device::CreateComputeShader", ERROR_GEN_FAILURE);
    LogCapture console;
    ASSERT_TRUE(rig.reducer.attach(rig.device.get(), rig.context.get()));
    // Attach succeeds because the shader is made later. Each round calls ready() and ignores its
    // answer, and the wait ends on the log line instead. The code printed is the HRESULT form of
    // ERROR_GEN_FAILURE, 31 or 0x1f.
    EXPECT_TRUE(waitUntil([&] {
        rig.reducer.ready();
        return console.errors().find("CreateComputeShader failed: 0x8007001f") != std::string::npos;
    }));
    EXPECT_FALSE(rig.reducer.ready());
    // No release is called here: attaching again is enough to bring the parked reducer back.
    EXPECT_TRUE(rig.attachReady());
}

TEST_F(GpuReducerTest, AFailedConstantBufferParksTheReducer)
{
    // Gets the shader compiled first, so after the second attach a single ready() reaches the
    // constant buffer without a wait.
    ASSERT_TRUE(rig.attachReady());
    rig.reducer.release();
    sim::failNext("ID3D11Device::CreateBuffer", ERROR_NOT_ENOUGH_MEMORY);
    LogCapture console;
    ASSERT_TRUE(rig.reducer.attach(rig.device.get(), rig.context.get()));
    EXPECT_FALSE(rig.reducer.ready());
    EXPECT_EQ(console.errors(), "reduction constant buffer failed\n");
    // The injected failure is already spent, so a second false shows that the reducer stays parked
    // and does not try again.
    EXPECT_FALSE(rig.reducer.ready());
    EXPECT_EQ(console.output(), "");
}

// The compiler is looked for, and the shader compiled, once per process: these run in a
// process of their own.
TEST(GpuReducerProcessTest, NoCompilerSaysSoAtEveryAttach)
{
    runInFreshProcess([] {
        sim::removeModule(u"d3dcompiler_47.dll");
        ReducerRig rig;
        LogCapture console;
        EXPECT_FALSE(rig.reducer.attach(rig.device.get(), rig.context.get()));
        // The second attach repeats the message, so the missing compiler is reported per attach
        // and not once per process.
        EXPECT_FALSE(rig.reducer.attach(rig.device.get(), rig.context.get()));
        EXPECT_EQ(console.output(),
                  "no d3dcompiler: GPU reduction unavailable, scaling on the CPU\n"
                  "no d3dcompiler: GPU reduction unavailable, scaling on the CPU\n");
        EXPECT_FALSE(rig.reducer.ready());
        EXPECT_EQ(sim::compileCalls(), 0u);
    });
}

TEST(GpuReducerProcessTest, ACompileFailureLeavesEveryReducerUnready)
{
    struct Failure
    {
        // The compiler's answer and the one line it must lead to. Without a message the line
        // carries the HRESULT, here E_FAIL.
        sim::CompileAnswer answer;
        const char* line;
    };
    constexpr Failure kFailures[] = {
        {sim::CompileAnswer::FailureWithMessage,
         "reduction shader did not compile: GpuReducer(12,5): error X3004: undeclared\n"},
        {sim::CompileAnswer::FailureWithoutMessage,
         "reduction shader did not compile: 0x80004005\n"},
    };
    for (const Failure& failure : kFailures) {
        SCOPED_TRACE(failure.line);
        runInFreshProcess([&failure] {
            sim::setCompileAnswer(failure.answer,
                                  "GpuReducer(12,5): error X3004: undeclared");
            LogCapture console;
            ReducerRig first;
            ReducerRig second;
            EXPECT_TRUE(first.reducer.attach(first.device.get(), first.context.get()));
            EXPECT_TRUE(second.reducer.attach(second.device.get(), second.context.get()));
            // Compares the whole error text, so the line must appear once although two reducers
            // wait for the same compile.
            EXPECT_TRUE(waitUntil([&] { return console.errors() == failure.line; }));
            EXPECT_FALSE(first.reducer.ready());
            EXPECT_FALSE(second.reducer.ready());
            ReducerRig later;
            // Attaching after the failure still succeeds, but the failure is remembered: the
            // reducer stays unready and the count of compiles stays at 1.
            EXPECT_TRUE(later.reducer.attach(later.device.get(), later.context.get()));
            EXPECT_FALSE(later.reducer.ready());
            EXPECT_EQ(sim::compileCalls(), 1u);
            EXPECT_EQ(console.output(), "");
        });
    }
}

} // namespace
} // namespace Vonari
