#pragma once

// The root of every COM interface, and the interface ids that __uuidof reads.

#include "guiddef.h"
#include "minwindef.h"
#include "winerror.h"

#define STDMETHODCALLTYPE

namespace compat {

// Each interface's id, named where the interface is declared (COMPAT_INTERFACE_ID).
template <class Interface>
struct InterfaceId;

} // namespace compat

#define COMPAT_INTERFACE_ID(Interface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                 \
    template <>                                                                                   \
    struct compat::InterfaceId<Interface>                                                         \
    {                                                                                             \
        static constexpr GUID value = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};              \
    }

// As Windows' compilers take it: an interface type or an expression of one.
#define __uuidof(type) (::compat::InterfaceId<__typeof__(type)>::value)

struct IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

    template <class Interface>
    HRESULT QueryInterface(Interface** object)
    {
        return QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(object));
    }

protected:
    ~IUnknown() = default;
};

COMPAT_INTERFACE_ID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);

typedef IUnknown* LPUNKNOWN;
