#pragma once

// The runtime's interop interface of an object over a Direct3D object: the object it wraps.

#include "TearOff.h"

#include <runtime/CaptureInterfaces.h>

namespace compat {

// The object its owner wraps, answered through the runtime's interop interface.
template <class Owner>
class InterfaceAccess final
    : public TearOff<Owner, Vonari::WinRt::IDirect3DDxgiInterfaceAccess, IUnknown>
{
public:
    explicit InterfaceAccess(Owner& owner)
        : TearOff<Owner, Vonari::WinRt::IDirect3DDxgiInterfaceAccess, IUnknown>(owner)
    {
    }

    HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** object) override
    {
        if (!this->alive())
            return E_FAIL;
        if (object == nullptr)
            return E_POINTER;
        return this->owner().wrapped().QueryInterface(iid, object);
    }
};

template <class Owner>
bool interfaceAccessAnswer(Owner& owner, REFIID riid, void** object)
{
    if (riid != __uuidof(Vonari::WinRt::IDirect3DDxgiInterfaceAccess) || object == nullptr)
        return false;
    *object = static_cast<Vonari::WinRt::IDirect3DDxgiInterfaceAccess*>(new InterfaceAccess<Owner>(owner));
    return true;
}

} // namespace compat
