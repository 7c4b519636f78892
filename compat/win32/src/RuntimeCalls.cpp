// combase.dll's apartments, strings and activation factories, and d3d11.dll's bridge to the
// runtime's Direct3D device, as far as the machine's screen capture needs them.

#include "CaptureItemInterop.h"
#include "CaptureMachine.h"
#include "CaptureSessionStatics.h"
#include "Direct3DDevice.h"
#include "Exports.h"
#include "Failures.h"
#include "FramePoolStatics.h"
#include "RuntimeDevice.h"

#include <roapi.h>
#include <winstring.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace compat {
namespace {

// The calling thread's apartment: how many RoInitialize calls it holds, and of which kind.
struct Apartment
{
    // Counts the successful RoInitialize calls not yet undone by RoUninitialize. The kind matters
    // only while this is above 0.
    int count = 0;
    RO_INIT_TYPE kind = RO_INIT_MULTITHREADED;
};
thread_local Apartment apartment;

// What a string reference keeps in the caller's header.
struct StringReference
{
    // Borrowed from the caller, not copied, so the text must outlive every use of the string.
    PCWSTR text;
    UINT32 length;
};
// WindowsCreateStringReference copies the struct into the caller's header, so a larger one would
// write past its end.
static_assert(sizeof(StringReference) <= sizeof(HSTRING_HEADER));

// Reads back what WindowsCreateStringReference stored: the handle is the header's own address. A
// null handle is the empty string. The view points into the caller's text, not into the local
// copy.
std::u16string_view referencedText(HSTRING string)
{
    if (string == nullptr)
        return {};
    StringReference reference;
    std::memcpy(&reference, string, sizeof reference);
    return {reference.text, reference.length};
}

// Compares the whole class name, case included, and makes a new factory object on each call.
HRESULT activate(std::u16string_view className, REFIID iid, void** factory)
{
    IUnknown* made = nullptr;
    if (className == u"Windows.Graphics.Capture.GraphicsCaptureSession")
        made = static_cast<rt::IGraphicsCaptureSessionStatics*>(new CaptureSessionStatics);
    else if (className == u"Windows.Graphics.Capture.GraphicsCaptureItem")
        made = new CaptureItemInterop;
    else if (className == u"Windows.Graphics.Capture.Direct3D11CaptureFramePool")
        made = static_cast<rt::IDirect3D11CaptureFramePoolStatics2*>(new FramePoolStatics);
    else
        return REGDB_E_CLASSNOTREG;
    const HRESULT result = made->QueryInterface(iid, factory);
    // Drops the creation reference: after a successful query the caller's reference keeps the
    // factory, after a failed one nothing does.
    made->Release();
    return result;
}

HRESULT WINAPI createDirect3D11DeviceFromDXGIDevice(IDXGIDevice* dxgiDevice,
                                                    IInspectable** graphicsDevice)
{
    if (graphicsDevice == nullptr)
        return E_POINTER;
    *graphicsDevice = nullptr;
    // Asked before the device is checked, so an armed failure is returned even for a null device.
    if (const std::optional<HRESULT> injected =
            injectedResult("CreateDirect3D11DeviceFromDXGIDevice"))
        return *injected;
    if (dxgiDevice == nullptr)
        return E_INVALIDARG;
    ID3D11Device* device = nullptr;
    if (FAILED(dxgiDevice->QueryInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(&device))))
        return E_INVALIDARG;
    // Only the machine's own device can be wrapped; any other implementation gives null here and
    // ends as E_INVALIDARG.
    auto* own = dynamic_cast<Direct3DDevice*>(device);
    if (own != nullptr)
        *graphicsDevice = static_cast<rt::IDirect3DDevice*>(new RuntimeDevice(*own));
    // Gives back the reference QueryInterface took, on both paths. After this, own is only
    // compared with null.
    device->Release();
    return own != nullptr ? S_OK : E_INVALIDARG;
}

const ModuleExports combase(u"combase.dll", sim::ModulePlace::SystemFolder,
                            {
                                {"RoInitialize", exported(&RoInitialize)},
                                {"RoUninitialize", exported(&RoUninitialize)},
                                {"WindowsCreateStringReference",
                                 exported(&WindowsCreateStringReference)},
                                {"RoGetActivationFactory", exported(&RoGetActivationFactory)},
                            });

const ModuleExports d3d11Runtime(u"d3d11.dll", sim::ModulePlace::SystemFolder,
                          {
                              {"CreateDirect3D11DeviceFromDXGIDevice",
                               exported(&createDirect3D11DeviceFromDXGIDevice)},
                          });

} // namespace

// Resets the calling thread alone, however many RoInitialize calls it still holds.
void endThreadApartments()
{
    apartment = {};
}

} // namespace compat

HRESULT WINAPI RoInitialize(RO_INIT_TYPE initType)
{
    compat::countRuntimeCall();
    if (const std::optional<HRESULT> injected = compat::injectedResult("RoInitialize"))
        return *injected;
    compat::Apartment& apartment = compat::apartment;
    // With the multithreaded kind, a first call gives S_OK and count 1, a second S_FALSE and count
    // 2. A call for another kind then fails and leaves the count at 2, so it needs no
    // RoUninitialize.
    if (apartment.count > 0 && apartment.kind != initType)
        return RPC_E_CHANGED_MODE;
    apartment.kind = initType;
    return apartment.count++ == 0 ? S_OK : S_FALSE;
}

void WINAPI RoUninitialize()
{
    compat::countRuntimeCall();
    // A surplus call is ignored, since a negative count would spoil the next RoInitialize. At 0
    // the thread may choose another kind.
    if (compat::apartment.count > 0)
        compat::apartment.count -= 1;
}

HRESULT WINAPI WindowsCreateStringReference(PCWSTR sourceString, UINT32 length,
                                            HSTRING_HEADER* hstringHeader, HSTRING* string)
{
    compat::countRuntimeCall();
    if (string != nullptr)
        *string = nullptr;
    if (const std::optional<HRESULT> injected =
            compat::injectedResult("WindowsCreateStringReference"))
        return *injected;
    // The length leaves out the terminator, which must stand right behind it: "abc" passes with 3
    // and fails with 2, where 'c' is found. Null text passes only with length 0.
    if (hstringHeader == nullptr || string == nullptr || (sourceString == nullptr && length > 0)
        || (sourceString != nullptr && sourceString[length] != 0))
        return E_INVALIDARG;
    const compat::StringReference reference{sourceString, length};
    // Nothing is allocated: the handle is the header itself, which must stay in place while the
    // handle is used.
    std::memcpy(hstringHeader, &reference, sizeof reference);
    *string = reinterpret_cast<HSTRING>(hstringHeader);
    return S_OK;
}

HRESULT WINAPI RoGetActivationFactory(HSTRING activatableClassId, REFIID iid, void** factory)
{
    compat::countRuntimeCall();
    if (factory == nullptr)
        return E_POINTER;
    *factory = nullptr;
    if (const std::optional<HRESULT> injected = compat::injectedResult("RoGetActivationFactory"))
        return *injected;
    // Counted per thread, so RoInitialize on another thread does not help here.
    if (compat::apartment.count == 0)
        return CO_E_NOTINITIALIZED;
    return compat::activate(compat::referencedText(activatableClassId), iid, factory);
}

namespace sim {

// The calling thread's open RoInitialize calls, not a total for the process.
int runtimeApartments()
{
    return compat::apartment.count;
}

} // namespace sim
