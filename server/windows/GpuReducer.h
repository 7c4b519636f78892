#pragma once

#include "base/Image.h"
#include "windows/CaptureFit.h"
#include "windows/ComRef.h"

#include <d3d11.h>

#include <array>
#include <cstdint>

namespace Vonari {

// What one reduction computes: the CaptureFit of the frame into the output, and whether the
// output is grey (four pixels a 32-bit element) or BGRX.
struct ReductionParams
{
    int32_t dstWidth = 0;
    int32_t dstHeight = 0;
    int32_t srcX = 0;
    int32_t srcY = 0;
    int32_t srcSpanWidth = 0;
    int32_t srcSpanHeight = 0;
    int32_t contentX = 0;
    int32_t contentY = 0;
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    bool grey = false;
    bool bilinear = false;

    static ReductionParams of(const CaptureFit& fit, bool grey);
};

// Fits texture frames into the forced output size on the capture's device with a compute
// shader that follows the CPU fit's integer rules, and reads the output back through a ring of
// four staging buffers, so that a readback overlaps the next frame's work. It borrows the device
// and context it is attached to. The shader is compiled once per process by an asynchronous
// task that the first attach starts; the reducer is ready once that compile has finished and
// its shader is made. Used under the capture lock only.
class GpuReducer
{
public:
    // What poll answers.
    static constexpr int32_t kRead = 0;
    static constexpr int32_t kNotFinished = 1;
    static constexpr int32_t kNothingPending = 2;
    static constexpr int32_t kFailed = 3;
    static constexpr int32_t kRingSlots = 4;

    // The shader's constant buffer at b0, 64 bytes as HLSL packs it.
    struct Params
    {
        int32_t gSrcOrigin[2];
        int32_t gSrcSpan[2];
        int32_t gContentPos[2];
        int32_t gContentSize[2];
        int32_t gDstSize[2];
        int32_t gGrayscale;
        int32_t gBilinear;
        int32_t gStrideUints; // 32-bit elements an output row
        int32_t gPad[3];
    };
    static Params constantsFor(const ReductionParams& params);

    GpuReducer() = default;
    GpuReducer(const GpuReducer&) = delete;
    GpuReducer& operator=(const GpuReducer&) = delete;
    ~GpuReducer();

    // Binds to the capture's device and its immediate context (after a release); false, and a
    // line on the console, when the device or the process cannot reduce.
    bool attach(ID3D11Device* device, ID3D11DeviceContext* context);
    // Whether a reduction can be asked for now; makes the shader once the compile has finished.
    // Never waits.
    bool ready();
    // Pixel formats the shader reads: B8G8R8A8, B8G8R8X8 and R8G8B8A8.
    static bool accepts(int32_t format);
    // Queues a reduction of the texture; false when not ready, the ring is full, or the work
    // could not be set up.
    bool dispatch(ID3D11Texture2D* texture, const ReductionParams& params);
    // Reads the oldest pending reduction into the image: kRead, kNotFinished, kNothingPending or
    // kFailed (the slot is given up).
    int32_t poll(Image& image);
    // Reductions dispatched and not yet read or given up.
    int32_t pending() const { return inFlight; }
    // The reducer's copy of the frame the latest dispatch read, on the attached device; kept
    // until the next dispatch or the release.
    ID3D11Texture2D* lastFrame() const { return input.get(); }
    // Lets go of everything made on the device and forgets the device.
    void release();

private:
    struct ReadbackSlot
    {
        ComRef<ID3D11Buffer> staging;
        ComRef<ID3D11Query> done;
        int32_t capacity = 0;
        int32_t rowBytes = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool grey = false;
        bool pending = false;
    };

    bool ensureInput(const D3D11_TEXTURE2D_DESC& frame);
    bool ensureResult(int32_t bytes, int32_t elements);
    bool ensureSlot(ReadbackSlot& slot, int32_t bytes);
    bool writeConstants(const Params& params);
    static int32_t copyOut(const ReadbackSlot& slot, Image& image, const uint8_t* data);
    void retire(ReadbackSlot& slot);

    ID3D11Device* device = nullptr;         // borrowed
    ID3D11DeviceContext* context = nullptr; // borrowed
    ComRef<ID3D11ComputeShader> shader;
    ComRef<ID3D11Buffer> constants;
    bool failed = false;
    ComRef<ID3D11Texture2D> input;
    ComRef<ID3D11ShaderResourceView> inputView;
    int32_t inputWidth = 0;
    int32_t inputHeight = 0;
    int32_t inputFormat = 0;
    ComRef<ID3D11Buffer> result;
    ComRef<ID3D11UnorderedAccessView> resultView;
    int32_t resultCapacity = 0;
    std::array<ReadbackSlot, kRingSlots> ring;
    int32_t writeIndex = 0;
    int32_t readIndex = 0;
    int32_t inFlight = 0;
};

} // namespace Vonari
