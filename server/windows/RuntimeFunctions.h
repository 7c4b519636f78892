#pragma once

#include "runtime/CaptureInterfaces.h"
#include "windows/ComRef.h"

#include <roapi.h>
#include <windows.h>
#include <winstring.h>

namespace Vonari {

// The Windows Runtime calls screen capture makes, combase.dll's, found at run time. Null where
// the system lacks one.
struct RuntimeFunctions
{
    decltype(&RoInitialize) roInitialize = nullptr;
    decltype(&RoUninitialize) roUninitialize = nullptr;
    decltype(&WindowsCreateStringReference) createStringReference = nullptr;
    decltype(&RoGetActivationFactory) getActivationFactory = nullptr;
};

// Both looked up on their first call, once per process, whichever thread makes it.
const RuntimeFunctions& runtimeFunctions();
// d3d11.dll's bridge to the runtime's Direct3D device; null where the system lacks it.
WinRt::CreateDirect3D11DeviceFromDXGIDeviceFunction direct3DDeviceBridge();

// The runtime class's factory, asked for `iid`; null unless the name's string reference, the
// activation and the factory all came about.
HRESULT activationFactory(const WCHAR* className, REFIID iid, void** factory);

template <class Interface>
ComRef<Interface> activationFactory(const WCHAR* className)
{
    ComRef<Interface> factory;
    activationFactory(className, __uuidof(Interface), reinterpret_cast<void**>(factory.put()));
    return factory;
}

} // namespace Vonari
