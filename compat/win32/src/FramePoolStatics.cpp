/*
 * Creates free-threaded frame pools, putting the arguments through the same check that Recreate
 * uses.
 */
#include "FramePoolStatics.h"

#include "FramePool.h"

#include <optional>

namespace compat {
HRESULT FramePoolStatics::CreateFreeThreaded(rt::IDirect3DDevice* device,
                                             rt::DirectXPixelFormat pixelFormat,
                                             INT32 numberOfBuffers, rt::SizeInt32 size,
                                             rt::IDirect3D11CaptureFramePool** result)
{
    if (const std::optional<HRESULT> refused =
            refusal(result, "IDirect3D11CaptureFramePoolStatics2::CreateFreeThreaded"))
        return *refused;
    // Nothing is allocated until the arguments pass. The device comes back without an added
    // reference, and the pool's constructor takes its own.
    RuntimeDevice* own = FramePool::poolDevice(device, pixelFormat, numberOfBuffers, size);
    if (own == nullptr)
        return E_INVALIDARG;
    *result = new FramePool(*own, numberOfBuffers, size);
    return S_OK;
}

} // namespace compat
