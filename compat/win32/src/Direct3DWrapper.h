#pragma once

// The base of the runtime's objects over a Direct3D object.

#include "InterfaceAccess.h"
#include "RuntimeObject.h"

namespace compat {

// A runtime object over a Direct3D object, which its interop interface answers; it holds a
// reference on it.
template <class Interface, class Wrapped>
class Direct3DWrapper : public RuntimeObject<ComObject<Interface, IInspectable, IUnknown>>
{
public:
    explicit Direct3DWrapper(Wrapped& wrapped) : wrapped_(wrapped) { wrapped_.AddRef(); }

    // Also the interop interface and IClosable.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (this->alive()
            && (interfaceAccessAnswer(*this, riid, object) || closableAnswer(*this, riid, object)))
            return S_OK;
        return RuntimeObject<ComObject<Interface, IInspectable, IUnknown>>::QueryInterface(riid,
                                                                                         object);
    }

    Wrapped& wrapped() const { return wrapped_; }
    void close() {}

private:
    void released() override { wrapped_.Release(); }

    Wrapped& wrapped_;
};

} // namespace compat
