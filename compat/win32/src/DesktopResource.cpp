/*
 * Presents a texture as a DXGI resource: the constructor takes a reference on it, Direct3D queries
 * are passed to it, and the reference is given back on release.
 */
#include "DesktopResource.h"

#include "Texture2D.h"

namespace compat {

DesktopResource::DesktopResource(Texture2D& texture) : texture_(texture)
{
    texture_.AddRef();
}

HRESULT DesktopResource::QueryInterface(REFIID riid, void** object)
{
    // After release the texture's reference is gone, so a late query must not reach it and goes to
    // the base class.
    if (alive() && (riid == __uuidof(ID3D11Texture2D) || riid == __uuidof(ID3D11Resource) ||
                    riid == __uuidof(ID3D11DeviceChild)))
        return texture_.QueryInterface(riid, object);
    return ComObject::QueryInterface(riid, object);
}

void DesktopResource::released()
{
    texture_.Release();
}

} // namespace compat
