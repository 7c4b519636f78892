/*
 * Pins down how the simulated Direct3D 11 device and shader compiler behave: when submitted work
 * counts as finished, when a staging buffer can be mapped, and which descriptions and bytecode are
 * refused. Each test builds its own ComputeRig; those about completion issue work through its
 * context and watch it through the event query or a map. The sim functions steer completion from
 * outside, but work has to be flushed before they or a Sleep can finish it.
 */
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi.h>
#include <sim/Compute.h>
#include <sim/Direct3D.h>
#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Vonari {
namespace {

// A device of the machine with an event query and a buffer pair a copy can fill.
class ComputeRig
{
public:
    // Fatal assertions need a function that returns void, so a constructor can only use EXPECT.
    ComputeRig()
    {
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, nullptr, &context),
                  S_OK);
        const D3D11_QUERY_DESC event{D3D11_QUERY_EVENT, 0};
        EXPECT_EQ(device->CreateQuery(&event, &query), S_OK);
        // Both buffers are 64 bytes, since CopyResource needs equal sizes; the source is 16
        // structures of 4 bytes.
        const D3D11_BUFFER_DESC gpu{64, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
                                    D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 4};
        EXPECT_EQ(device->CreateBuffer(&gpu, nullptr, &source), S_OK);
        const D3D11_BUFFER_DESC cpu{64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
        EXPECT_EQ(device->CreateBuffer(&cpu, nullptr, &staging), S_OK);
    }
    ~ComputeRig()
    {
        staging->Release();
        source->Release();
        query->Release();
        context->Release();
        device->Release();
    }

    // Passes on the result of GetData: S_OK once the event is reached, S_FALSE while it is
    // pending. By default the poll does not flush, or a test could not tell unsubmitted work from
    // unfinished work.
    HRESULT eventState(UINT flags = D3D11_ASYNC_GETDATA_DONOTFLUSH)
    {
        BOOL done = FALSE;
        return context->GetData(query, &done, sizeof(done), flags);
    }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ID3D11Query* query = nullptr;
    ID3D11Buffer* source = nullptr;
    ID3D11Buffer* staging = nullptr;
};

TEST(ComputeTest, WorkFinishesOnlyOnceTheContextIsFlushed)
{
    ComputeRig rig;
    // A query that was never ended has nothing pending, so asking is an error and not S_FALSE.
    EXPECT_EQ(rig.eventState(), DXGI_ERROR_INVALID_CALL);
    rig.context->End(rig.query);
    // Neither this call nor the passing of time touches an End that still sits in the unflushed
    // context.
    sim::finishCompute();
    Sleep(20);
    EXPECT_EQ(rig.eventState(), S_FALSE);
    rig.context->Flush();
    EXPECT_EQ(rig.eventState(), S_OK);
    // Asking without the do-not-flush flag submits the work itself.
    rig.context->End(rig.query);
    EXPECT_EQ(rig.eventState(0), S_OK);
    // One explicit Flush and one made by the poll without the flag; the do-not-flush polls add
    // none.
    EXPECT_EQ(sim::contextFlushes(), 2u);
}

TEST(ComputeTest, FlushedWorkFinishesAfterTheDelayOrWhenTheTestSays)
{
    ComputeRig rig;
    // The work is due 5 ms after its flush: still pending at the first poll, done after Sleep(5).
    sim::setComputeDelay(5);
    rig.context->End(rig.query);
    rig.context->Flush();
    EXPECT_EQ(rig.eventState(), S_FALSE);
    Sleep(5);
    EXPECT_EQ(rig.eventState(), S_OK);

    // Held work ignores the delay: 20 ms is four times the 5 ms set above, yet the event stays
    // pending until finishCompute.
    sim::holdCompute(true);
    rig.context->End(rig.query);
    rig.context->Flush();
    Sleep(20);
    EXPECT_EQ(rig.eventState(), S_FALSE);
    sim::finishCompute();
    EXPECT_EQ(rig.eventState(), S_OK);
}

TEST(ComputeTest, AStagingBufferMapsOnlyWhenItsCopyFinished)
{
    ComputeRig rig;
    // Holding makes sure that the first map meets an unfinished copy, whatever the timing.
    sim::holdCompute(true);
    rig.context->CopyResource(rig.staging, rig.source);
    rig.context->Flush();
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(rig.context->Map(rig.staging, 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
              DXGI_ERROR_WAS_STILL_DRAWING);
    EXPECT_EQ(mapped.pData, nullptr);
    // A map that may wait waits for it.
    ASSERT_EQ(rig.context->Map(rig.staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(mapped.RowPitch, 64u);
    rig.context->Unmap(rig.staging, 0);

    // The right edge is exclusive, so this box covers bytes 0 to 64, one more than the 64-byte
    // source has.
    const D3D11_BOX tooLong{0, 0, 0, 65, 1, 1};
    rig.context->CopySubresourceRegion(rig.staging, 0, 0, 0, 0, rig.source, 0, &tooLong);
    // CopySubresourceRegion returns nothing, so its refusal shows only in this list. A size of 1
    // also says that the earlier calls left no entry.
    ASSERT_EQ(sim::direct3DRefusals().size(), 1u);
    EXPECT_EQ(sim::direct3DRefusals()[0].reason, "a source range outside the source");
}

TEST(ComputeTest, BufferDescriptionsDirect3DRefuses)
{
    ComputeRig rig;
    // Each row breaks one rule, in this order: zero size; a constant buffer whose 60 bytes are no
    // multiple of 16; a dynamic buffer read by the CPU; a staging buffer with a bind flag; a
    // staging buffer without CPU access; a structured buffer with stride 0; a default buffer with
    // CPU access.
    constexpr D3D11_BUFFER_DESC kRefused[] = {
        {0, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, 0, 0},
        {60, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
        {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0},
        {64, D3D11_USAGE_STAGING, D3D11_BIND_UNORDERED_ACCESS, D3D11_CPU_ACCESS_READ, 0, 0},
        {64, D3D11_USAGE_STAGING, 0, 0, 0, 0},
        {64, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
         D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 0},
        {64, D3D11_USAGE_DEFAULT, 0, D3D11_CPU_ACCESS_READ, 0, 0},
    };
    for (const D3D11_BUFFER_DESC& desc : kRefused) {
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(rig.device->CreateBuffer(&desc, nullptr, &buffer), E_INVALIDARG)
            << desc.ByteWidth << " bytes, usage " << desc.Usage << ", bind " << desc.BindFlags;
        EXPECT_EQ(buffer, nullptr);
    }
}

TEST(ComputeTest, CompilerAnswersAsChosenAndShadersTakeOnlyItsBytecode)
{
    ComputeRig rig;
    constexpr char kSource[] = "[numthreads(8, 8, 1)] void main() {}";
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // The size leaves out the terminating null, which is not part of the source text.
    ASSERT_EQ(D3DCompile(kSource, sizeof(kSource) - 1, "test", nullptr, nullptr, "main", "cs_5_0",
                         0, 0, &code, &errors),
              S_OK);
    EXPECT_EQ(errors, nullptr);
    ID3D11ComputeShader* shader = nullptr;
    EXPECT_EQ(rig.device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(),
                                              nullptr, &shader),
              S_OK);
    shader->Release();
    code->Release();
    // It starts with the DXBC container tag, so the refusal shows that a plausible beginning is
    // not enough.
    constexpr char kForeign[] = "DXBC not from this compiler";
    EXPECT_EQ(rig.device->CreateComputeShader(kForeign, sizeof(kForeign), nullptr, &shader),
              E_INVALIDARG);

    // The source that compiled above now fails: the chosen answer decides the outcome, not the
    // text.
    sim::setCompileAnswer(sim::CompileAnswer::FailureWithMessage, "error X3000: syntax error");
    EXPECT_EQ(D3DCompile(kSource, sizeof(kSource) - 1, "test", nullptr, nullptr, "main", "cs_5_0",
                         0, 0, &code, &errors),
              E_FAIL);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer()),
                          errors->GetBufferSize()),
              "error X3000: syntax error");
    errors->Release();
    sim::setCompileAnswer(sim::CompileAnswer::FailureWithoutMessage);
    EXPECT_EQ(D3DCompile(kSource, sizeof(kSource) - 1, "test", nullptr, nullptr, "main", "cs_5_0",
                         0, 0, &code, &errors),
              E_FAIL);
    // The variable still held the address of the released blob, so null here means that the call
    // itself cleared it.
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(code, nullptr);
    // One success and two failures: a failed compile counts as a call too.
    EXPECT_EQ(sim::compileCalls(), 3u);
}

} // namespace
} // namespace Vonari
