/*
 * Finds the Windows Runtime's entry points by name at run time, so that a system without them
 * yields null pointers rather than a program that will not load. The tables are function-local
 * statics, filled once and then shared read-only by every thread. activationFactory builds on the
 * combase table and turns a missing function into an ordinary failed HRESULT.
 */
#include "windows/RuntimeFunctions.h"

#include "base/SystemModule.h"
#include "base/WideString.h"

#include <string_view>

namespace Vonari {
namespace {

RuntimeFunctions lookUp()
{
    RuntimeFunctions found;
    const HMODULE combase = systemModule(W("combase.dll"));
    found.roInitialize = moduleFunction<decltype(&RoInitialize)>(combase, "RoInitialize");
    found.roUninitialize = moduleFunction<decltype(&RoUninitialize)>(combase, "RoUninitialize");
    found.createStringReference = moduleFunction<decltype(&WindowsCreateStringReference)>(
        combase, "WindowsCreateStringReference");
    found.getActivationFactory =
        moduleFunction<decltype(&RoGetActivationFactory)>(combase, "RoGetActivationFactory");
    return found;
}

} // namespace

const RuntimeFunctions& runtimeFunctions()
{
    static const RuntimeFunctions functions = lookUp();
    return functions;
}

WinRt::CreateDirect3D11DeviceFromDXGIDeviceFunction direct3DDeviceBridge()
{
    // Apart from combase's: the support test needs none of d3d11.dll.
    static const auto bridge = moduleFunction<WinRt::CreateDirect3D11DeviceFromDXGIDeviceFunction>(
        systemModule(W("d3d11.dll")), "CreateDirect3D11DeviceFromDXGIDevice");
    return bridge;
}

// The class name must be null-terminated. The factory is cleared first, so the early return leaves
// null behind too.
HRESULT activationFactory(const WCHAR* className, REFIID iid, void** factory)
{
    *factory = nullptr;
    const RuntimeFunctions& runtime = runtimeFunctions();
    if (runtime.createStringReference == nullptr || runtime.getActivationFactory == nullptr)
        return E_NOINTERFACE;
    const std::basic_string_view<WCHAR> name(className);
    // The string reference copies nothing: it points at className and this header, both of which
    // must outlive the activation call. It therefore needs no WindowsDeleteString.
    HSTRING_HEADER header{};
    HSTRING string = nullptr;
    HRESULT result = runtime.createStringReference(className, UINT32(name.size()), &header, &string);
    if (SUCCEEDED(result))
        result = runtime.getActivationFactory(string, iid, factory);
    // A success without a factory becomes a failure, so a caller may go by the result alone.
    if (SUCCEEDED(result) && *factory == nullptr)
        result = E_NOINTERFACE;
    return result;
}

} // namespace Vonari
