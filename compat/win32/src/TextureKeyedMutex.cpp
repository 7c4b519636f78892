#include "TextureKeyedMutex.h"

#include "Failures.h"
#include "Texture2D.h"

namespace compat {

TextureKeyedMutex::TextureKeyedMutex(Texture2D& texture) : TearOff(texture) {}

HRESULT TextureKeyedMutex::AcquireSync(UINT64 key, DWORD milliseconds)
{
    if (!alive())
        return E_FAIL;
    return owner().keyedMutex()->acquire(&owner(), key, milliseconds);
}

HRESULT TextureKeyedMutex::ReleaseSync(UINT64 key)
{
    if (const std::optional<HRESULT> result = injectedResult("ReleaseSync"))
        return *result;
    if (!alive())
        return E_FAIL;
    return owner().keyedMutex()->release(&owner(), key);
}

} // namespace compat
