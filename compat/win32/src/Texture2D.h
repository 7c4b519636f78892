#pragma once

// A two-dimensional texture of the machine's Direct3D, held in memory with padded rows. A
// shared texture opened on another device is another Texture2D over the same memory.

#include "ComObject.h"
#include "TextureFormats.h"
#include "TextureMemory.h"

#include <d3d11.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace compat {

class Direct3DDevice;

class Texture2D final : public ComObject<ID3D11Texture2D, ID3D11Resource, ID3D11DeviceChild,
                                         IUnknown>
{
public:
    // Why Direct3D refuses the description; nothing when it takes it.
    static const char* refusal(const D3D11_TEXTURE2D_DESC& desc,
                               const D3D11_SUBRESOURCE_DATA* initialData);
    // For a description refusal() takes; holds a reference on the device.
    Texture2D(Direct3DDevice& device, const D3D11_TEXTURE2D_DESC& desc,
              const D3D11_SUBRESOURCE_DATA* initialData);
    // The device's view of a texture another one shared; holds a reference on the device.
    Texture2D(Direct3DDevice& device, const D3D11_TEXTURE2D_DESC& desc,
              std::shared_ptr<TextureMemory> memory);

    // Also its keyed mutex (when made with one) and its DXGI resource, each handed out as an
    // object of its own.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override;

    // The machine's side: false (and the call counted) once released.
    bool usable() const { return alive(); }
    const Direct3DDevice& device() const { return *owner; }
    const D3D11_TEXTURE2D_DESC& description() const { return desc; }
    const TextureFormat& format() const { return *pixelFormat; }
    UINT rowPitch() const { return memory->pitch; }
    uint8_t* row(UINT y) { return memory->bytes.data() + std::size_t(y) * memory->pitch; }
    const std::shared_ptr<TextureMemory>& sharedMemory() const { return memory; }
    // Null for a texture made without one.
    KeyedMutex* keyedMutex() const { return memory->keyedMutex.get(); }
    bool mapped() const { return mappedNow; }
    void setMapped(bool now) { mappedNow = now; }

    std::vector<uint8_t> packedPixels() const;
    void setPackedPixels(std::span<const uint8_t> pixels);

private:
    void released() override;

    Direct3DDevice* owner;
    D3D11_TEXTURE2D_DESC desc;
    const TextureFormat* pixelFormat;
    std::shared_ptr<TextureMemory> memory;
    bool mappedNow = false;
};

} // namespace compat
