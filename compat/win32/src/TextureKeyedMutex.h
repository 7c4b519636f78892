#pragma once

// A texture's keyed mutex as its device sees it: the texture's view holds the mutex, so two
// devices that opened one shared texture wait on each other.

#include "TearOff.h"

#include <dxgi.h>

namespace compat {

class Texture2D;

class TextureKeyedMutex final
    : public TearOff<Texture2D, IDXGIKeyedMutex, IDXGIDeviceSubObject, IDXGIObject, IUnknown>
{
public:
    // Of a texture made with a keyed mutex.
    explicit TextureKeyedMutex(Texture2D& texture);

    HRESULT STDMETHODCALLTYPE AcquireSync(UINT64 key, DWORD milliseconds) override;
    HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 key) override;
};

} // namespace compat
