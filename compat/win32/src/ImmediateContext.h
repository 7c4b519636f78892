#pragma once

// A device's immediate context. It lives as long as its device; each reference to it holds
// the device, so the device outlives the references handed out.

#include <d3d11.h>

#include <atomic>

namespace compat {

class Direct3DDevice;
class Texture2D;

class ImmediateContext final : public ID3D11DeviceContext
{
public:
    explicit ImmediateContext(Direct3DDevice& device) : owner(device) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;

    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType,
                                  UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override;
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* destination,
                                                 UINT destinationSubresource, UINT x, UINT y,
                                                 UINT z, ID3D11Resource* source,
                                                 UINT sourceSubresource,
                                                 const D3D11_BOX* sourceBox) override;
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination,
                                        ID3D11Resource* source) override;

private:
    // The texture of this device the resource is; nothing when it is not one.
    Texture2D* textureOf(ID3D11Resource* resource) const;
    // Why a copy between the two may not run; nothing when it may.
    const char* copyRefusal(Texture2D* destination, Texture2D* source) const;
    static void copyRows(Texture2D& destination, UINT x, UINT y, Texture2D& source,
                         const D3D11_BOX& box);

    Direct3DDevice& owner;
    std::atomic<ULONG> references{0};
};

} // namespace compat
