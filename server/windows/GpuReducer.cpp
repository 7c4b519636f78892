/*
 * Scales frames with a compute shader and brings the result back to CPU memory without waiting for
 * the GPU. attach() starts a shared background compile, and ready() turns its bytecode into a
 * shader and constant buffer on the attached device. dispatch() copies the frame, runs the shader
 * into one result buffer, copies that into the staging slot at writeIndex and ends an event query;
 * poll() later reads the slot at readIndex. Slots are filled and retired in the same order, and
 * inFlight keeps the writer from overtaking the reader.
 */
#include "windows/GpuReducer.h"

#include "base/Log.h"
#include "base/SystemModule.h"
#include "base/WideString.h"
#include "windows/HresultBits.h"
#include "windows/ReductionShader.h"

#include <d3dcompiler.h>
#include <dxgiformat.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

namespace Vonari {
namespace {

// Has to agree with the thread group size the shader declares, since dispatch() divides the output
// by it to count groups.
constexpr int32_t kGroupSide = 8;

using Params = GpuReducer::Params;
static_assert(sizeof(Params) == 64);
// The struct is copied byte for byte into the constant buffer, so a moved field would give the
// shader wrong values without an error. HLSL packs into 16-byte registers: gStrideUints opens the
// fourth one at 48 and gPad fills it up to 64.
static_assert(offsetof(Params, gSrcOrigin) == 0 && offsetof(Params, gSrcSpan) == 8
              && offsetof(Params, gContentPos) == 16 && offsetof(Params, gContentSize) == 24
              && offsetof(Params, gDstSize) == 32 && offsetof(Params, gGrayscale) == 40
              && offsetof(Params, gBilinear) == 44 && offsetof(Params, gStrideUints) == 48
              && offsetof(Params, gPad) == 52);

constexpr PixelFormat kGreyFormat{8, 8, 0, 1, 255, 0, 0, 0, 0, 0};

using Bytecode = std::vector<uint8_t>;

// Found once per process; the answer, found or not, holds from then on.
pD3DCompile findCompiler()
{
    static const pD3DCompile compile =
        moduleFunction<pD3DCompile>(systemModule(W("d3dcompiler_47.dll")), "D3DCompile");
    return compile;
}

// Runs on the compile task's thread. An empty result means failure, and ready() takes it as final
// for the attachment.
Bytecode compileShader(pD3DCompile compile)
{
    const std::string_view source = reductionShaderSource();
    ComRef<ID3DBlob> code;
    ComRef<ID3DBlob> errors;
    const HRESULT result = compile(source.data(), source.size(), "GpuReducer", nullptr, nullptr,
                                   "main", "cs_5_0", 0, 0, code.put(), errors.put());
    if (SUCCEEDED(result) && code && code->GetBufferSize() > 0) {
        const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        return Bytecode(bytes, bytes + code->GetBufferSize());
    }
    if (errors && errors->GetBufferSize() > 0) {
        const auto* text = static_cast<const char*>(errors->GetBufferPointer());
        // The length is bounded by the blob's size in case the text has no terminating zero.
        const std::size_t length = strnlen(text, errors->GetBufferSize());
        logError("reduction shader did not compile: %.*s", int(length), text);
    } else {
        logError("reduction shader did not compile: 0x%08lx", hresultBits(result));
    }
    return {};
}

// The one compile of the process, started by the first attach; every reducer reads its result.
class ShaderCompile
{
public:
    void start(pD3DCompile compile)
    {
        std::lock_guard guard(lock);
        // A task stays valid after it has finished, so later attaches start nothing, even when the
        // compile failed.
        if (!task.valid())
            task = std::async(std::launch::async, compileShader, compile).share();
    }
    // Without waiting: nothing until the compile has finished.
    const Bytecode* finished()
    {
        std::shared_future<Bytecode> seen;
        {
            // Only the copy of the future is made under the lock; its state is checked outside.
            std::lock_guard guard(lock);
            seen = task;
        }
        if (!seen.valid() || seen.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return nullptr;
        // The shared state outlives this copy: the process-wide future holds it.
        return &seen.get();
    }

private:
    std::mutex lock;
    std::shared_future<Bytecode> task;
};

ShaderCompile& shaderCompile()
{
    static ShaderCompile compile;
    return compile;
}

} // namespace

ReductionParams ReductionParams::of(const CaptureFit& fit, bool grey)
{
    // Filled by position, so this order must follow the field order of ReductionParams; most
    // fields are int32_t, and a swap would still compile.
    return {fit.dstWidth,    fit.dstHeight,     fit.srcX,     fit.srcY,
            fit.srcSpanWidth, fit.srcSpanHeight, fit.contentX, fit.contentY,
            fit.contentWidth, fit.contentHeight, grey,         fit.bilinear};
}

GpuReducer::~GpuReducer()
{
    release();
}

bool GpuReducer::attach(ID3D11Device* newDevice, ID3D11DeviceContext* newContext)
{
    // Released first, so that a failed attach leaves device null and ready() answers false instead
    // of going on with the former device.
    release();
    if (newDevice == nullptr || newContext == nullptr)
        return false;
    // The shader is compiled for cs_5_0, which needs feature level 11_0.
    if (newDevice->GetFeatureLevel() < D3D_FEATURE_LEVEL_11_0) {
        logOutput("GPU below feature level 11: scaling on the CPU");
        return false;
    }
    const pD3DCompile compile = findCompiler();
    if (compile == nullptr) {
        logOutput("no d3dcompiler: GPU reduction unavailable, scaling on the CPU");
        return false;
    }
    device = newDevice;
    context = newContext;
    shaderCompile().start(compile);
    return true;
}

bool GpuReducer::ready()
{
    if (shader)
        return true;
    if (device == nullptr || failed)
        return false;
    const Bytecode* bytecode = shaderCompile().finished();
    // Not a failure: the compile is still running, and a later call asks again.
    if (bytecode == nullptr)
        return false;
    if (bytecode->empty()) {
        failed = true;
        return false;
    }
    const HRESULT made =
        device->CreateComputeShader(bytecode->data(), bytecode->size(), nullptr, shader.put());
    if (FAILED(made)) {
        logError("CreateComputeShader failed: 0x%08lx", hresultBits(made));
        shader.reset();
        failed = true;
        return false;
    }
    const D3D11_BUFFER_DESC desc{sizeof(Params), D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
                                 D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (FAILED(device->CreateBuffer(&desc, nullptr, constants.put()))) {
        logError("reduction constant buffer failed");
        // release() also clears failed, so the flag is set after it. Dropping the shader matters
        // as well: the first test in ready() would otherwise report ready without a constant
        // buffer. Only a new attach() can try again.
        release();
        failed = true;
        return false;
    }
    logOutput("GPU reduction ready");
    return true;
}

bool GpuReducer::accepts(int32_t format)
{
    return format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8X8_UNORM
           || format == DXGI_FORMAT_R8G8B8A8_UNORM;
}

bool GpuReducer::ensureInput(const D3D11_TEXTURE2D_DESC& frame)
{
    // CopyResource in dispatch() needs source and destination to match in size and format, so a
    // change in one of them forces a new texture.
    if (input && inputWidth == int32_t(frame.Width) && inputHeight == int32_t(frame.Height)
        && inputFormat == int32_t(frame.Format))
        return true;
    inputView.reset();
    input.reset();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = frame.Width;
    desc.Height = frame.Height;
    // The frame itself must have one mip level, one slice and no multisampling too, because
    // CopyResource does not convert between layouts.
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = frame.Format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, input.put())))
        return false;
    if (FAILED(device->CreateShaderResourceView(input.get(), nullptr, inputView.put()))) {
        // Without this the next call would find a matching input and go on with no view.
        input.reset();
        return false;
    }
    inputWidth = int32_t(frame.Width);
    inputHeight = int32_t(frame.Height);
    inputFormat = int32_t(frame.Format);
    return true;
}

bool GpuReducer::ensureResult(int32_t bytes, int32_t elements)
{
    // The buffer grows but does not shrink, so a smaller output reuses it and fills just its
    // beginning.
    if (result && resultCapacity >= bytes)
        return true;
    resultView.reset();
    result.reset();
    resultCapacity = 0;
    const D3D11_BUFFER_DESC desc{UINT(bytes), D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
                                 D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 4};
    if (FAILED(device->CreateBuffer(&desc, nullptr, result.put())))
        return false;
    D3D11_UNORDERED_ACCESS_VIEW_DESC view{};
    // A view of a structured buffer must have an unknown format; the element size comes from the
    // buffer's stride of 4.
    view.Format = DXGI_FORMAT_UNKNOWN;
    view.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    view.Buffer = {0, UINT(elements), 0};
    if (FAILED(device->CreateUnorderedAccessView(result.get(), &view, resultView.put()))) {
        result.reset();
        return false;
    }
    // Recorded only once buffer and view both exist, so a half-made result is not reused.
    resultCapacity = bytes;
    return true;
}

bool GpuReducer::ensureSlot(ReadbackSlot& slot, int32_t bytes)
{
    // Slots grow one by one as the ring reaches them, so after a larger output their capacities
    // can differ for a while.
    if (!slot.staging || slot.capacity < bytes) {
        slot.staging.reset();
        slot.capacity = 0;
        const D3D11_BUFFER_DESC desc{UINT(bytes), D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ,
                                     0, 0};
        if (FAILED(device->CreateBuffer(&desc, nullptr, slot.staging.put())))
            return false;
        slot.capacity = bytes;
    }
    if (slot.done)
        return true;
    const D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
    return SUCCEEDED(device->CreateQuery(&query, slot.done.put()));
}

GpuReducer::Params GpuReducer::constantsFor(const ReductionParams& p)
{
    // A grey row packs four one-byte pixels into an element, rounded up: a width of 1366 gives
    // (1366 + 3) / 4 = 342 elements, or 1368 bytes with 2 of padding. A colour row of that width
    // takes 1366 elements.
    return {{p.srcX, p.srcY},
            {p.srcSpanWidth, p.srcSpanHeight},
            {p.contentX, p.contentY},
            {p.contentWidth, p.contentHeight},
            {p.dstWidth, p.dstHeight},
            p.grey ? 1 : 0,
            p.bilinear ? 1 : 0,
            p.grey ? (p.dstWidth + 3) / 4 : p.dstWidth,
            {0, 0, 0}};
}

bool GpuReducer::writeConstants(const Params& params)
{
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discarding gives fresh memory, so constants still in use by an earlier dispatch are not
    // disturbed. The old contents are lost, which is why the whole struct is written.
    if (FAILED(context->Map(constants.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))
        || mapped.pData == nullptr)
        return false;
    std::memcpy(mapped.pData, &params, sizeof(params));
    context->Unmap(constants.get(), 0);
    return true;
}

bool GpuReducer::dispatch(ID3D11Texture2D* texture, const ReductionParams& p)
{
    // The ring limit guarantees that the slot at writeIndex has been retired, so its staging
    // buffer is not waiting to be read. A false return from here or the checks below leaves the
    // ring's indices and count unchanged.
    if (!ready() || texture == nullptr || p.dstWidth <= 0 || p.dstHeight <= 0
        || p.contentWidth <= 0 || p.contentHeight <= 0 || p.srcSpanWidth <= 0
        || p.srcSpanHeight <= 0 || inFlight >= kRingSlots)
        return false;
    D3D11_TEXTURE2D_DESC frame{};
    texture->GetDesc(&frame);
    if (!accepts(int32_t(frame.Format)) || !ensureInput(frame))
        return false;
    const Params params = constantsFor(p);
    const int32_t strideUints = params.gStrideUints;
    const int32_t rowBytes = 4 * strideUints;
    const int32_t bytes = rowBytes * p.dstHeight;
    ReadbackSlot& slot = ring[size_t(writeIndex)];
    if (!ensureResult(bytes, strideUints * p.dstHeight) || !ensureSlot(slot, bytes)
        || !writeConstants(params))
        return false;

    context->CopyResource(input.get(), texture);
    ID3D11ShaderResourceView* const sourceViews[] = {inputView.get()};
    ID3D11UnorderedAccessView* const outputViews[] = {resultView.get()};
    ID3D11Buffer* const constantBuffers[] = {constants.get()};
    context->CSSetShader(shader.get(), nullptr, 0);
    context->CSSetShaderResources(0, 1, sourceViews);
    context->CSSetUnorderedAccessViews(0, 1, outputViews, nullptr);
    context->CSSetConstantBuffers(0, 1, constantBuffers);
    // Groups are counted in 32-bit elements across, not pixels, and rounded up: 342 elements need
    // (342 + 7) / 8 = 43 groups, which span 344, so the shader also runs for positions beyond the
    // row's end.
    context->Dispatch(UINT((strideUints + kGroupSide - 1) / kGroupSide),
                      UINT((p.dstHeight + kGroupSide - 1) / kGroupSide), 1);
    ID3D11ShaderResourceView* const noSource[] = {nullptr};
    ID3D11UnorderedAccessView* const noOutput[] = {nullptr};
    // The borrowed context would otherwise keep both views bound, while the result is copied from
    // next and the input is written again by the next dispatch.
    context->CSSetUnorderedAccessViews(0, 1, noOutput, nullptr);
    context->CSSetShaderResources(0, 1, noSource);
    // Only this reduction's bytes: the result buffer may be larger than the slot's.
    const D3D11_BOX range{0, 0, 0, UINT(bytes), 1, 1};
    context->CopySubresourceRegion(slot.staging.get(), 0, 0, 0, 0, result.get(), 0, &range);
    // The event fires once the commands before it have completed, so it has to follow the copy
    // into the staging buffer.
    context->End(slot.done.get());
    // Polls ask without flushing, so the work is submitted here or it might never run.
    context->Flush();

    // The layout is kept with the slot because later dispatches may use another size or format
    // before this one is read.
    slot.width = p.dstWidth;
    slot.height = p.dstHeight;
    slot.rowBytes = rowBytes;
    slot.grey = p.grey;
    slot.pending = true;
    ++inFlight;
    writeIndex = (writeIndex + 1) % kRingSlots;
    return true;
}

int32_t GpuReducer::poll(Image& image)
{
    // Nothing is retired here, so kFailed can also mean that the reducer is not ready.
    if (!ready())
        return kFailed;
    ReadbackSlot& slot = ring[size_t(readIndex)];
    if (inFlight <= 0 || !slot.pending)
        return kNothingPending;
    BOOL finished = FALSE;
    const HRESULT state = context->GetData(slot.done.get(), &finished, sizeof(finished),
                                           D3D11_ASYNC_GETDATA_DONOTFLUSH);
    // The slot stays pending, and the next poll asks about the same one.
    if (state == S_FALSE)
        return kNotFinished;
    if (FAILED(state)) {
        // Giving the slot up lets the ring move on; otherwise later polls would stay stuck on it.
        retire(slot);
        return kFailed;
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Even after the event the map may report the buffer as busy; the flag turns that into an
    // answer instead of a wait.
    const HRESULT mapResult = context->Map(slot.staging.get(), 0, D3D11_MAP_READ,
                                           D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped);
    if (mapResult == DXGI_ERROR_WAS_STILL_DRAWING)
        return kNotFinished;
    if (FAILED(mapResult) || mapped.pData == nullptr) {
        // A successful map without a pointer must still be undone before the slot can be used
        // again.
        if (SUCCEEDED(mapResult))
            context->Unmap(slot.staging.get(), 0);
        retire(slot);
        return kFailed;
    }
    // The mapped pointer is valid only until Unmap, so the pixels are copied out first.
    const int32_t read = copyOut(slot, image, static_cast<const uint8_t*>(mapped.pData));
    context->Unmap(slot.staging.get(), 0);
    retire(slot);
    return read;
}

int32_t GpuReducer::copyOut(const ReadbackSlot& slot, Image& image, const uint8_t* data)
{
    const PixelFormat& format = slot.grey ? kGreyFormat : kFrameFormat;
    // Matching storage of the image's own is reused from frame to frame; an image with external
    // set gets a new allocation rather than being written through.
    if (image.external != nullptr || image.pixels.empty() || image.width != slot.width
        || image.height != slot.height || !image.hasFormat(format))
        image.allocateForOverwrite(slot.width, slot.height, format);
    const std::size_t rowLength = image.stride();
    const std::size_t rowBytes = std::size_t(slot.rowBytes);
    uint8_t* out = image.data();
    if (rowLength == rowBytes) {
        std::memcpy(out, data, rowBytes * std::size_t(slot.height));
        return kRead;
    }
    // Rows differ when one side is padded. With image rows of 1366 bytes and slot rows of 1368,
    // 1366 are copied and the padding is skipped; the smaller length keeps both sides within their
    // rows.
    const std::size_t length = std::min(rowLength, rowBytes);
    for (int32_t y = 0; y < slot.height; ++y)
        std::memcpy(out + std::size_t(y) * rowLength, data + std::size_t(y) * rowBytes, length);
    return kRead;
}

// Expects the slot at readIndex, since it is that index that moves on, from 3 back to 0.
void GpuReducer::retire(ReadbackSlot& slot)
{
    slot.pending = false;
    readIndex = (readIndex + 1) % kRingSlots;
    --inFlight;
}

void GpuReducer::release()
{
    // Readbacks still pending are dropped unread. The compiled bytecode belongs to the process and
    // stays, so a later attach() need not compile again.
    for (ReadbackSlot& slot : ring)
        slot = ReadbackSlot{};
    inputView.reset();
    input.reset();
    resultView.reset();
    result.reset();
    constants.reset();
    shader.reset();
    failed = false;
    inputWidth = 0;
    inputHeight = 0;
    inputFormat = 0;
    resultCapacity = 0;
    writeIndex = 0;
    readIndex = 0;
    inFlight = 0;
    device = nullptr;
    context = nullptr;
}

} // namespace Vonari
