#include "Texture2D.h"

#include "Direct3DDevice.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace compat {
namespace {

// Direct3D 11's largest two-dimensional texture side.
constexpr UINT kMaxSide = 16384;
constexpr UINT kOutputBindings = D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS;
constexpr UINT kCpuAccess = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;

// Wider than the packed row on purpose, as a GPU's rows often are.
UINT paddedPitch(UINT packed)
{
    constexpr UINT kAlignment = 256;
    constexpr UINT kAtLeast = 64;
    return (packed + kAtLeast + kAlignment - 1) / kAlignment * kAlignment;
}

} // namespace

const char* Texture2D::refusal(const D3D11_TEXTURE2D_DESC& desc,
                               const D3D11_SUBRESOURCE_DATA* initialData)
{
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > kMaxSide || desc.Height > kMaxSide)
        return "a side is 0 or larger than 16384";
    if (textureFormat(desc.Format) == nullptr)
        return "a format the machine does not model";
    if (desc.MipLevels != 1 || desc.ArraySize != 1 || desc.SampleDesc.Count != 1
        || desc.SampleDesc.Quality != 0 || desc.MiscFlags != 0)
        return "mip levels, array slices, samples or misc flags the machine does not model";
    if ((desc.CPUAccessFlags & ~kCpuAccess) != 0)
        return "unknown CPU access flags";
    if (initialData != nullptr && initialData->pSysMem == nullptr)
        return "initial data without memory";
    switch (desc.Usage) {
    case D3D11_USAGE_DEFAULT:
        return desc.CPUAccessFlags != 0 ? "a default texture has no CPU access" : nullptr;
    case D3D11_USAGE_IMMUTABLE:
        if (initialData == nullptr)
            return "an immutable texture needs its initial data";
        if (desc.CPUAccessFlags != 0 || (desc.BindFlags & kOutputBindings) != 0)
            return "an immutable texture has no CPU access and is no output";
        return nullptr;
    case D3D11_USAGE_DYNAMIC:
        if (desc.CPUAccessFlags != D3D11_CPU_ACCESS_WRITE || (desc.BindFlags & kOutputBindings) != 0)
            return "a dynamic texture has CPU write access only and is no output";
        return nullptr;
    case D3D11_USAGE_STAGING:
        if (desc.BindFlags != 0)
            return "a staging texture has no binding";
        return desc.CPUAccessFlags == 0 ? "a staging texture has CPU access" : nullptr;
    }
    return "an unknown usage";
}

Texture2D::Texture2D(Direct3DDevice& device, const D3D11_TEXTURE2D_DESC& description,
                     const D3D11_SUBRESOURCE_DATA* initialData)
    : owner(&device), desc(description), pixelFormat(textureFormat(description.Format)),
      pitch(paddedPitch(description.Width * pixelFormat->bytesPerPixel)),
      bytes(std::size_t(pitch) * description.Height)
{
    owner->AddRef();
    if (initialData == nullptr)
        return;
    const auto* source = static_cast<const uint8_t*>(initialData->pSysMem);
    const UINT packed = desc.Width * pixelFormat->bytesPerPixel;
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(row(y), source + std::size_t(y) * initialData->SysMemPitch, packed);
}

void Texture2D::GetDevice(ID3D11Device** device)
{
    if (!alive() || device == nullptr)
        return;
    owner->AddRef();
    *device = owner;
}

void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* description)
{
    if (alive() && description != nullptr)
        *description = desc;
}

std::vector<uint8_t> Texture2D::packedPixels() const
{
    const UINT packed = desc.Width * pixelFormat->bytesPerPixel;
    std::vector<uint8_t> pixels(std::size_t(packed) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(pixels.data() + std::size_t(y) * packed,
                    bytes.data() + std::size_t(y) * pitch, packed);
    return pixels;
}

void Texture2D::setPackedPixels(std::span<const uint8_t> pixels)
{
    const UINT packed = desc.Width * pixelFormat->bytesPerPixel;
    if (pixels.size() != std::size_t(packed) * desc.Height)
        throw std::invalid_argument("the pixels are not the texture's packed rows");
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(row(y), pixels.data() + std::size_t(y) * packed, packed);
}

void Texture2D::released()
{
    bytes = {};
    owner->Release();
}

} // namespace compat
