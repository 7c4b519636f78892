#include "ImmediateContext.h"

#include "ComLife.h"
#include "Direct3DDevice.h"
#include "Direct3DRecord.h"
#include "Failures.h"
#include "Texture2D.h"

#include <cstring>

namespace compat {
namespace {

bool mapFits(const D3D11_TEXTURE2D_DESC& desc, D3D11_MAP type)
{
    const bool reads = (desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ) != 0;
    const bool writes = (desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) != 0;
    switch (type) {
    case D3D11_MAP_READ:
        return reads && desc.Usage == D3D11_USAGE_STAGING;
    case D3D11_MAP_WRITE:
        return writes && desc.Usage == D3D11_USAGE_STAGING;
    case D3D11_MAP_READ_WRITE:
        return reads && writes && desc.Usage == D3D11_USAGE_STAGING;
    case D3D11_MAP_WRITE_DISCARD:
    case D3D11_MAP_WRITE_NO_OVERWRITE:
        return writes && desc.Usage == D3D11_USAGE_DYNAMIC;
    }
    return false;
}

} // namespace

HRESULT ImmediateContext::QueryInterface(REFIID riid, void** object)
{
    if (!owner.usable())
        return E_FAIL;
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (riid != __uuidof(ID3D11DeviceContext) && riid != __uuidof(ID3D11DeviceChild)
        && riid != __uuidof(IUnknown))
        return E_NOINTERFACE;
    AddRef();
    *object = static_cast<ID3D11DeviceContext*>(this);
    return S_OK;
}

ULONG ImmediateContext::AddRef()
{
    if (!owner.usable())
        return 0;
    const ULONG now = references.fetch_add(1) + 1;
    if (now == 1)
        owner.AddRef();
    return now;
}

ULONG ImmediateContext::Release()
{
    if (!owner.usable())
        return 0;
    if (references.load() == 0) {
        countCallOnReleasedObject();
        return 0;
    }
    const ULONG now = references.fetch_sub(1) - 1;
    if (now == 0)
        owner.Release();
    return now;
}

void ImmediateContext::GetDevice(ID3D11Device** device)
{
    if (!owner.usable() || device == nullptr)
        return;
    owner.AddRef();
    *device = &owner;
}

Texture2D* ImmediateContext::textureOf(ID3D11Resource* resource) const
{
    auto* texture = dynamic_cast<Texture2D*>(resource);
    if (texture == nullptr || !texture->usable() || &texture->device() != &owner)
        return nullptr;
    return texture;
}

HRESULT ImmediateContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType,
                              UINT, D3D11_MAPPED_SUBRESOURCE* mapped)
{
    if (!owner.usable())
        return E_FAIL;
    if (mapped != nullptr)
        *mapped = {};
    if (const std::optional<DWORD> error = injectedFailure("ID3D11DeviceContext::Map"))
        return HRESULT_FROM_WIN32(*error);
    Texture2D* texture = textureOf(resource);
    if (texture == nullptr || subresource != 0 || mapped == nullptr || texture->mapped()
        || !mapFits(texture->description(), mapType))
        return E_INVALIDARG;
    texture->setMapped(true);
    mapped->pData = texture->row(0);
    mapped->RowPitch = texture->rowPitch();
    mapped->DepthPitch = texture->rowPitch() * texture->description().Height;
    return S_OK;
}

void ImmediateContext::Unmap(ID3D11Resource* resource, UINT subresource)
{
    if (!owner.usable())
        return;
    Texture2D* texture = textureOf(resource);
    if (texture == nullptr || subresource != 0 || !texture->mapped()) {
        recordDirect3DRefusal("Unmap", "not a mapped texture of this device");
        return;
    }
    texture->setMapped(false);
}

const char* ImmediateContext::copyRefusal(Texture2D* destination, Texture2D* source) const
{
    if (destination == nullptr || source == nullptr)
        return "not a texture of this device";
    if (destination == source)
        return "the same texture at both ends";
    if (destination->format().group != source->format().group)
        return "formats of different groups";
    if (destination->description().Usage == D3D11_USAGE_IMMUTABLE)
        return "an immutable destination";
    if (destination->mapped() || source->mapped())
        return "a mapped texture";
    return nullptr;
}

void ImmediateContext::copyRows(Texture2D& destination, UINT x, UINT y, Texture2D& source,
                                const D3D11_BOX& box)
{
    const UINT bytesPerPixel = source.format().bytesPerPixel;
    const std::size_t length = std::size_t(box.right - box.left) * bytesPerPixel;
    for (UINT row = box.top; row < box.bottom; ++row)
        std::memcpy(destination.row(y + row - box.top) + std::size_t(x) * bytesPerPixel,
                    source.row(row) + std::size_t(box.left) * bytesPerPixel, length);
}

void ImmediateContext::CopyResource(ID3D11Resource* destination, ID3D11Resource* source)
{
    if (!owner.usable())
        return;
    Texture2D* to = textureOf(destination);
    Texture2D* from = textureOf(source);
    const char* refusal = copyRefusal(to, from);
    if (refusal == nullptr
        && (to->description().Width != from->description().Width
            || to->description().Height != from->description().Height))
        refusal = "textures of different sizes";
    if (refusal != nullptr) {
        recordDirect3DRefusal("CopyResource", refusal);
        return;
    }
    copyRows(*to, 0, 0, *from,
             {0, 0, 0, from->description().Width, from->description().Height, 1});
}

void ImmediateContext::CopySubresourceRegion(ID3D11Resource* destination,
                                             UINT destinationSubresource, UINT x, UINT y, UINT z,
                                             ID3D11Resource* source, UINT sourceSubresource,
                                             const D3D11_BOX* sourceBox)
{
    if (!owner.usable())
        return;
    Texture2D* to = textureOf(destination);
    Texture2D* from = textureOf(source);
    const char* refusal = copyRefusal(to, from);
    if (refusal == nullptr && (destinationSubresource != 0 || sourceSubresource != 0 || z != 0))
        refusal = "a subresource or depth the texture does not have";
    D3D11_BOX box{};
    if (refusal == nullptr) {
        const D3D11_TEXTURE2D_DESC& sourceDesc = from->description();
        box = sourceBox != nullptr ? *sourceBox
                                   : D3D11_BOX{0, 0, 0, sourceDesc.Width, sourceDesc.Height, 1};
        // An empty box copies nothing and is no fault.
        if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back)
            return;
        const D3D11_TEXTURE2D_DESC& destinationDesc = to->description();
        if (box.right > sourceDesc.Width || box.bottom > sourceDesc.Height || box.front != 0
            || box.back != 1)
            refusal = "a source box outside the source";
        else if (x >= destinationDesc.Width || y >= destinationDesc.Height
                 || box.right - box.left > destinationDesc.Width - x
                 || box.bottom - box.top > destinationDesc.Height - y)
            refusal = "a region outside the destination";
    }
    if (refusal != nullptr) {
        recordDirect3DRefusal("CopySubresourceRegion", refusal);
        return;
    }
    copyRows(*to, x, y, *from, box);
}

} // namespace compat
