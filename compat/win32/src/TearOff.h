#pragma once

// An interface of a COM object that the object hands out as an object of its own, holding a
// reference to it: asked for an interface it does not have itself, it asks its owner.

#include "ComObject.h"

namespace compat {

template <class Owner, class Primary, class... Bases>
class TearOff : public ComObject<Primary, Bases...>
{
public:
    explicit TearOff(Owner& owner) : owner_(owner) { owner_.AddRef(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        const HRESULT own = ComObject<Primary, Bases...>::QueryInterface(riid, object);
        return own == E_NOINTERFACE ? owner_.QueryInterface(riid, object) : own;
    }

protected:
    Owner& owner() const { return owner_; }

private:
    void released() override { owner_.Release(); }

    Owner& owner_;
};

} // namespace compat
