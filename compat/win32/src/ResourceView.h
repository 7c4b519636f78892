#pragma once

// The machine's views: a shader-resource view of a whole texture, an unordered-access view of a
// structured buffer's elements (<sim/Compute.h>).

#include "Buffer.h"
#include "DeviceChild.h"
#include "Texture2D.h"

#include <d3d11.h>

namespace compat {

// A view holds a reference on what it views.
template <class Interface, class Resource>
class ResourceView final : public DeviceChild<Interface, ID3D11View, ID3D11DeviceChild, IUnknown>
{
public:
    // elements: of a buffer view; 0 for a texture's.
    ResourceView(Direct3DDevice& device, Resource& resource, UINT elements)
        : DeviceChild<Interface, ID3D11View, ID3D11DeviceChild, IUnknown>(device),
          viewed(&resource), elementCount(elements)
    {
        viewed->AddRef();
    }

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override
    {
        if (!this->usable() || resource == nullptr)
            return;
        viewed->AddRef();
        *resource = viewed;
    }

    // Null once the view is released.
    Resource* resource() const { return this->usable() ? viewed : nullptr; }
    UINT elements() const { return elementCount; }

private:
    void releaseHeld() override { viewed->Release(); }

    Resource* viewed;
    const UINT elementCount;
};

using ShaderResourceView = ResourceView<ID3D11ShaderResourceView, Texture2D>;
using UnorderedAccessView = ResourceView<ID3D11UnorderedAccessView, Buffer>;

} // namespace compat
