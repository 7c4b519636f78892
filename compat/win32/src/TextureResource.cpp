#include "TextureResource.h"

#include "Failures.h"
#include "SharedResource.h"
#include "Texture2D.h"

namespace compat {

TextureResource::TextureResource(Texture2D& texture) : TearOff(texture) {}

HRESULT TextureResource::CreateSharedHandle(const SECURITY_ATTRIBUTES* attributes, DWORD access,
                                            LPCWSTR name, HANDLE* handle)
{
    if (!alive())
        return E_FAIL;
    if (handle == nullptr)
        return E_INVALIDARG;
    *handle = nullptr;
    if (const std::optional<HRESULT> injected =
            injectedResult("IDXGIResource1::CreateSharedHandle"))
        return *injected;
    const Texture2D& texture = owner();
    if ((texture.description().MiscFlags & D3D11_RESOURCE_MISC_SHARED_NTHANDLE) == 0
        || !SharedResource::isSharedAccess(access))
        return E_INVALIDARG;
    std::optional<AccessList> list = AccessList::of(attributes);
    if (!list)
        return E_INVALIDARG;
    HRESULT result = S_OK;
    std::shared_ptr<SharedResource> shared = SharedResource::make(
        name, texture.sharedMemory(), texture.description(), std::move(*list), access, result);
    if (shared == nullptr)
        return result;
    *handle = addHandle(std::move(shared), access);
    return S_OK;
}

} // namespace compat
