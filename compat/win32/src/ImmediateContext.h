#pragma once

// A device's immediate context. It lives as long as its device; each reference to it holds
// the device, so the device outlives the references handed out.

#include "GpuTimeline.h"

#include <d3d11.h>

#include <atomic>

namespace compat {

class Buffer;
class ComputeShader;
class Direct3DDevice;
class Texture2D;
template <class Interface, class Resource>
class ResourceView;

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

    // Compute (<sim/Compute.h>): one slot each of shader resource, unordered access and
    // constant buffer, the ones the machine's shader reads.
    void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* shader,
                                       ID3D11ClassInstance* const* instances,
                                       UINT instanceCount) override;
    void STDMETHODCALLTYPE CSSetShaderResources(UINT startSlot, UINT count,
                                                ID3D11ShaderResourceView* const* views) override;
    void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT startSlot, UINT count,
                                                     ID3D11UnorderedAccessView* const* views,
                                                     const UINT* initialCounts) override;
    void STDMETHODCALLTYPE CSSetConstantBuffers(UINT startSlot, UINT count,
                                                ID3D11Buffer* const* buffers) override;
    void STDMETHODCALLTYPE Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ) override;
    void STDMETHODCALLTYPE End(ID3D11Asynchronous* async) override;
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* async, void* data, UINT dataSize,
                                      UINT flags) override;
    void STDMETHODCALLTYPE Flush() override;

private:
    using ShaderResourceView = ResourceView<ID3D11ShaderResourceView, Texture2D>;
    using UnorderedAccessView = ResourceView<ID3D11UnorderedAccessView, Buffer>;

    // The buffer of this device the resource is; nothing when it is not one.
    Buffer* bufferOf(ID3D11Resource* resource) const;
    HRESULT mapBuffer(Buffer& buffer, D3D11_MAP mapType, UINT mapFlags,
                      D3D11_MAPPED_SUBRESOURCE& mapped);
    // Buffers copy byte ranges: the whole source, or the box's [left, right).
    void copyBuffer(const char* call, ID3D11Resource* destination, UINT x,
                    ID3D11Resource* source, const D3D11_BOX* box);

    // The texture of this device the resource is; nothing when it is not one.
    Texture2D* textureOf(ID3D11Resource* resource) const;
    // Why a copy between the two may not run; nothing when it may.
    const char* copyRefusal(Texture2D* destination, Texture2D* source) const;
    static void copyRows(Texture2D& destination, UINT x, UINT y, Texture2D& source,
                         const D3D11_BOX& box);

    Direct3DDevice& owner;
    std::atomic<ULONG> references{0};
    GpuTimeline timeline;
    ComputeShader* boundShader = nullptr;
    ShaderResourceView* boundSource = nullptr;
    UnorderedAccessView* boundOutput = nullptr;
    Buffer* boundConstants = nullptr;
};

} // namespace compat
