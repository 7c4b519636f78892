#pragma once

// Asking an object for an interface by the type of the pointer that receives it.

#include "unknwn.h"

#include <type_traits>

template <class Interface>
void** IID_PPV_ARGS_Helper(Interface** object)
{
    static_assert(std::is_base_of_v<IUnknown, Interface>, "not a COM interface");
    return reinterpret_cast<void**>(object);
}

#define IID_PPV_ARGS(object) __uuidof(**(object)), IID_PPV_ARGS_Helper(object)

// Identifiers as text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.

#include "guiddef.h"

typedef GUID CLSID;
typedef CLSID* LPCLSID;
#define REFCLSID const CLSID&
typedef WCHAR* LPOLESTR;
typedef const WCHAR* LPCOLESTR;

// The text in memory the caller frees with CoTaskMemFree.
HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
// Braces and digits in either case; another text is CO_E_CLASSSTRING.
HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// Frees what the calls above and SHGetKnownFolderPath allocate; null is allowed.
void WINAPI CoTaskMemFree(LPVOID memory);
