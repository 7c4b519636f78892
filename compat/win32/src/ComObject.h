#pragma once

// A COM object of the machine: its interfaces on the reference counting all of them share.

#include "ComLife.h"

#include <unknwn.h>

#include <type_traits>

namespace compat {

// An object that implements Primary and answers QueryInterface for Primary and each of its
// interfaces named in Bases.
template <class Primary, class... Bases>
class ComObject : public Primary, public ComLife
{
    static_assert((std::is_base_of_v<Bases, Primary> && ...));

public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!alive())
            return E_FAIL;
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        Primary* self = this;
        if (riid == __uuidof(Primary))
            *object = self;
        ((riid == __uuidof(Bases) ? void(*object = static_cast<Bases*>(self)) : void()), ...);
        if (*object == nullptr)
            return E_NOINTERFACE;
        addReference();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return dropReference(); }
};

} // namespace compat
