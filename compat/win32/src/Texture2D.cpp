#include "Texture2D.h"

#include "Direct3DDevice.h"
#include "Failures.h"
#include "TextureKeyedMutex.h"
#include "TextureResource.h"

#include <dxgi1_2.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace compat {
namespace {

// Direct3D 11's largest two-dimensional texture side.
constexpr UINT kMaxSide = 16384;
constexpr UINT kOutputBindings = D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS;
constexpr UINT kTextureCpuAccess = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
constexpr UINT kSharing = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX
                          | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;

// Wider than the packed row on purpose, as a GPU's rows often are.
UINT paddedPitch(UINT packed)
{
    constexpr UINT kAlignment = 256;
    constexpr UINT kAtLeast = 64;
    return (packed + kAtLeast + kAlignment - 1) / kAlignment * kAlignment;
}

const char* sharingRefusal(const D3D11_TEXTURE2D_DESC& desc)
{
    const UINT misc = desc.MiscFlags;
    if ((misc & D3D11_RESOURCE_MISC_SHARED) != 0 && (misc & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0)
        return "the shared and keyed-mutex flags exclude each other";
    if ((misc & D3D11_RESOURCE_MISC_SHARED_NTHANDLE) != 0
        && (misc & (D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX)) == 0)
        return "an NT handle needs the shared or the keyed-mutex flag";
    if (misc != 0 && (desc.Usage != D3D11_USAGE_DEFAULT || desc.CPUAccessFlags != 0))
        return "a shared texture has default usage and no CPU access";
    return nullptr;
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
        || desc.SampleDesc.Quality != 0 || (desc.MiscFlags & ~kSharing) != 0)
        return "mip levels, array slices, samples or misc flags the machine does not model";
    if (const char* sharing = sharingRefusal(desc))
        return sharing;
    if ((desc.CPUAccessFlags & ~kTextureCpuAccess) != 0)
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
      memory(std::make_shared<TextureMemory>(
          paddedPitch(description.Width * pixelFormat->bytesPerPixel), description.Height,
          (description.MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0))
{
    owner->AddRef();
    if (initialData == nullptr)
        return;
    const auto* source = static_cast<const uint8_t*>(initialData->pSysMem);
    const UINT packed = desc.Width * pixelFormat->bytesPerPixel;
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(row(y), source + std::size_t(y) * initialData->SysMemPitch, packed);
}

Texture2D::Texture2D(Direct3DDevice& device, const D3D11_TEXTURE2D_DESC& description,
                     std::shared_ptr<TextureMemory> shared)
    : owner(&device), desc(description), pixelFormat(textureFormat(description.Format)),
      memory(std::move(shared))
{
    owner->AddRef();
}

HRESULT Texture2D::QueryInterface(REFIID riid, void** object)
{
    if (!alive())
        return E_FAIL;
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (const std::optional<HRESULT> injected = injectedResult("ID3D11Texture2D::QueryInterface"))
        return *injected;
    if (riid == __uuidof(IDXGIKeyedMutex)) {
        if (keyedMutex() == nullptr)
            return E_NOINTERFACE;
        *object = static_cast<IDXGIKeyedMutex*>(new TextureKeyedMutex(*this));
        return S_OK;
    }
    if (riid == __uuidof(IDXGIResource1) || riid == __uuidof(IDXGIResource)
        || riid == __uuidof(IDXGIDeviceSubObject) || riid == __uuidof(IDXGIObject)) {
        auto* resource = new TextureResource(*this);
        const HRESULT result = resource->QueryInterface(riid, object);
        resource->Release();
        return result;
    }
    return ComObject::QueryInterface(riid, object);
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
                    memory->bytes.data() + std::size_t(y) * memory->pitch, packed);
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
    if (KeyedMutex* mutex = keyedMutex())
        mutex->holderGone(this);
    memory.reset();
    owner->Release();
}

} // namespace compat
