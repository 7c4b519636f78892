/*
 * Takes one frame of a monitor through the Windows Runtime capture interfaces and checks what the
 * simulated system counts on the way. captureOneFrame enters an apartment, runs captureInApartment
 * and leaves again, turning the HRESULT into a system error code. The chain goes from activation
 * factories to a Direct3D device wrapped for the runtime, then to item, pool, session and frame.
 * References have to be released before the apartment is left, so they live in an inner function
 * or block.
 */
#include "CaptureChain.h"

#include "base/WideString.h"
#include "runtime/CaptureInterfaces.h"
#include "windows/ComRef.h"

#include <d3d11.h>
#include <libloaderapi.h>
#include <roapi.h>
#include <sim/Direct3D.h>
#include <sim/Displays.h>
#include <sim/Dxgi.h>
#include <sim/GraphicsCapture.h>
#include <sim/Machine.h>
#include <winstring.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

namespace Vonari {
namespace {

using namespace WinRt;

constexpr SizeInt32 kCaptureSize{64, 32};

// Keeps the low 16 bits of a failed HRESULT and drops severity and facility: 0x80070005 becomes 5,
// ERROR_ACCESS_DENIED. Success codes other than S_OK, such as S_FALSE, also come out as
// ERROR_SUCCESS.
DWORD systemError(HRESULT result)
{
    return FAILED(result) ? DWORD(result & 0xFFFF) : DWORD(ERROR_SUCCESS);
}

// Looks up the activation factory of a runtime class. The string reference borrows className and
// the header on the stack, so it needs no WindowsDeleteString and must not outlive this call. The
// calling thread has to be in an apartment, or the result is CO_E_NOTINITIALIZED.
template <class Interface>
HRESULT captureFactory(const WCHAR* className, ComRef<Interface>& factory)
{
    const std::basic_string_view<WCHAR> name(className);
    HSTRING_HEADER header{};
    HSTRING string = nullptr;
    HRESULT result = WindowsCreateStringReference(className, UINT32(name.size()), &header, &string);
    if (SUCCEEDED(result))
        result = RoGetActivationFactory(string, __uuidof(Interface),
                                        reinterpret_cast<void**>(factory.put()));
    return result;
}

// Closes the object if it offers IClosable, then drops the reference. Closing gives back what the
// object holds, such as a frame's buffer, even if other references remain. An empty reference is
// left alone, so callers may pass objects that were never made.
template <class Interface>
void closeObject(ComRef<Interface>& object)
{
    ComRef<IClosable> closable;
    if (object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(closable.put()))))
        closable->Close();
    object.reset();
}

// The part of the chain inside the apartment.
HRESULT captureInApartment()
{
    ComRef<IGraphicsCaptureSessionStatics> statics;
    ComRef<IGraphicsCaptureItemInterop> interop;
    ComRef<IDirect3D11CaptureFramePoolStatics2> pools;
    boolean supported = 0;
    HRESULT result;
    // Each step stores its code in result, and the first failure ends the chain with that code.
    if (FAILED(result = captureFactory(W("Windows.Graphics.Capture.GraphicsCaptureSession"), statics))
        || FAILED(result = statics->IsSupported(&supported))
        || FAILED(result = captureFactory(W("Windows.Graphics.Capture.GraphicsCaptureItem"), interop))
        || FAILED(result = captureFactory(W("Windows.Graphics.Capture.Direct3D11CaptureFramePool"),
                                          pools)))
        return result;
    ComRef<ID3D11Device> device;
    ComRef<IDXGIDevice> dxgi;
    ComRef<IInspectable> inspectable;
    ComRef<IDirect3DDevice> runtimeDevice;
    const HMODULE d3d11 = LoadLibraryExW(W("d3d11.dll"), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The cast goes through void (*)() because GCC can warn about a direct cast between unlike
    // function types.
    const auto bridge = reinterpret_cast<CreateDirect3D11DeviceFromDXGIDeviceFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(d3d11, "CreateDirect3D11DeviceFromDXGIDevice")));
    // The device is passed on in steps: ID3D11Device gives IDXGIDevice, the bridge wraps that as
    // an IInspectable, and this is asked for the IDirect3DDevice the pool takes.
    if (FAILED(result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                          D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                          D3D11_SDK_VERSION, device.put(), nullptr, nullptr))
        || FAILED(result = device->QueryInterface(IID_PPV_ARGS(dxgi.put())))
        || FAILED(result = bridge(dxgi.get(), inspectable.put()))
        || FAILED(result = inspectable->QueryInterface(IID_PPV_ARGS(runtimeDevice.put())))) {
        FreeLibrary(d3d11);
        return result;
    }
    // The bridge is not called again, so the library reference ends here, as it does on the
    // failure path above.
    FreeLibrary(d3d11);
    ComRef<IGraphicsCaptureItem> item;
    SizeInt32 size{};
    ComRef<IDirect3D11CaptureFramePool> pool;
    ComRef<IGraphicsCaptureSession> session;
    ComRef<IDirect3D11CaptureFrame> frame;
    // The primary monitor has its top left corner at the origin. With DEFAULTTONULL a missing
    // monitor gives null instead of the nearest one.
    const HMONITOR monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL);
    const auto format = DirectXPixelFormat_B8G8R8A8UIntNormalized;
    // The pool starts with one buffer and is recreated with two before a session exists; this is
    // the one recreation the first test counts. A failure skips the later steps but still reaches
    // the closing calls.
    if (SUCCEEDED(result = interop->CreateForMonitor(monitor, IID_PPV_ARGS(item.put())))
        && SUCCEEDED(result = item->get_Size(&size))
        && SUCCEEDED(result = pools->CreateFreeThreaded(runtimeDevice.get(), format, 1, size,
                                                        pool.put()))
        && SUCCEEDED(result = pool->Recreate(runtimeDevice.get(), format, 2, size))
        && SUCCEEDED(result = pool->CreateCaptureSession(item.get(), session.put()))
        && SUCCEEDED(result = session->StartCapture()))
        result = pool->TryGetNextFrame(frame.put());
    // Closed in the reverse order of their making, the frame before the pool whose buffer it
    // holds. After a failure some of these are empty, which closeObject accepts.
    closeObject(frame);
    closeObject(session);
    closeObject(pool);
    return result;
}

class GraphicsCaptureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::Display display;
        display.primary = true;
        display.width = UINT(kCaptureSize.Width);
        display.height = UINT(kCaptureSize.Height);
        sim::addDisplay(display);
    }
};

TEST_F(GraphicsCaptureTest, AFrameOfTheDesktopLeavesNothingBehind)
{
    EXPECT_EQ(captureOneFrame(), DWORD(ERROR_SUCCESS));
    // Zero live objects shows that the chain released its references, and zero apartments that
    // RoInitialize was balanced.
    EXPECT_EQ(sim::liveComObjects(), 0u);
    EXPECT_EQ(sim::captureFramesOpen(), 0u);
    EXPECT_EQ(sim::runtimeApartments(), 0);
    EXPECT_EQ(sim::capturePoolsRecreated(), 1u);
    EXPECT_GT(sim::runtimeCalls(), 0u);
}

TEST_F(GraphicsCaptureTest, ApartmentsAreCountedPerThreadAndActivationNeedsOne)
{
    ComRef<IGraphicsCaptureSessionStatics> statics;
    EXPECT_EQ(captureFactory(W("Windows.Graphics.Capture.GraphicsCaptureSession"), statics),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(RoInitialize(RO_INIT_MULTITHREADED), S_OK);
    // S_FALSE means the thread was already in an apartment of this kind, yet the call counts.
    // RPC_E_CHANGED_MODE does not, so the count is 2 and two RoUninitialize calls follow at the
    // end.
    EXPECT_EQ(RoInitialize(RO_INIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(RoInitialize(RO_INIT_SINGLETHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(sim::runtimeApartments(), 2);
    // A new thread starts with no apartment and may choose the single-threaded kind, whatever this
    // thread has entered.
    std::thread([] {
        EXPECT_EQ(sim::runtimeApartments(), 0);
        EXPECT_EQ(RoInitialize(RO_INIT_SINGLETHREADED), S_OK);
        RoUninitialize();
    }).join();
    ComRef<IGraphicsCaptureItemInterop> unknown;
    EXPECT_EQ(captureFactory(W("Windows.Graphics.Capture.GraphicsCapturePicker"), unknown),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(captureFactory(W("Windows.Graphics.Capture.GraphicsCaptureSession"), statics), S_OK);
    boolean supported = 0;
    EXPECT_EQ(statics->IsSupported(&supported), S_OK);
    EXPECT_EQ(supported, 1);
    // The same factory answers differently after the change, so support is looked up at each call
    // and not fixed at activation.
    sim::setCaptureSupported(false);
    EXPECT_EQ(statics->IsSupported(&supported), S_OK);
    EXPECT_EQ(supported, 0);
    // The factory is let go while the apartment still exists; statics would otherwise release it
    // only at the end of the test.
    statics.reset();
    RoUninitialize();
    RoUninitialize();
    EXPECT_EQ(sim::runtimeApartments(), 0);
}

TEST_F(GraphicsCaptureTest, AnOpenFrameHoldsItsBufferUntilItIsClosed)
{
    // The block that follows ends the life of its references before RoUninitialize and before the
    // count of live objects.
    ASSERT_EQ(RoInitialize(RO_INIT_MULTITHREADED), S_OK);
    {
        ComRef<IDirect3D11CaptureFramePoolStatics2> pools;
        ComRef<IGraphicsCaptureItemInterop> interop;
        ASSERT_EQ(captureFactory(W("Windows.Graphics.Capture.Direct3D11CaptureFramePool"), pools),
                  S_OK);
        ASSERT_EQ(captureFactory(W("Windows.Graphics.Capture.GraphicsCaptureItem"), interop), S_OK);
        ComRef<ID3D11Device> device;
        ComRef<IDXGIDevice> dxgi;
        ComRef<IInspectable> inspectable;
        ComRef<IDirect3DDevice> runtimeDevice;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, device.put(), nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(dxgi.put())), S_OK);
        const HMODULE d3d11 = LoadLibraryExW(W("d3d11.dll"), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        const auto bridge = reinterpret_cast<CreateDirect3D11DeviceFromDXGIDeviceFunction>(
            reinterpret_cast<void (*)()>(
                GetProcAddress(d3d11, "CreateDirect3D11DeviceFromDXGIDevice")));
        ASSERT_EQ(bridge(dxgi.get(), inspectable.put()), S_OK);
        FreeLibrary(d3d11);
        ASSERT_EQ(inspectable->QueryInterface(IID_PPV_ARGS(runtimeDevice.put())), S_OK);
        ComRef<IGraphicsCaptureItem> item;
        ASSERT_EQ(interop->CreateForMonitor(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL),
                                            IID_PPV_ARGS(item.put())),
                  S_OK);
        ComRef<IDirect3D11CaptureFramePool> pool;
        ComRef<IGraphicsCaptureSession> session;
        ASSERT_EQ(pools->CreateFreeThreaded(runtimeDevice.get(),
                                            DirectXPixelFormat_B8G8R8A8UIntNormalized, 2,
                                            kCaptureSize, pool.put()),
                  S_OK);
        ASSERT_EQ(pool->CreateCaptureSession(item.get(), session.put()), S_OK);
        ComRef<IDirect3D11CaptureFrame> first;
        // Nothing before the session starts.
        EXPECT_EQ(pool->TryGetNextFrame(first.put()), S_OK);
        EXPECT_FALSE(first);
        ASSERT_EQ(session->StartCapture(), S_OK);
        ComRef<IDirect3D11CaptureFrame> second;
        ComRef<IDirect3D11CaptureFrame> third;
        // Starting the session makes a first frame available without a script; each later one is
        // scripted.
        EXPECT_EQ(pool->TryGetNextFrame(first.put()), S_OK);
        sim::scriptCaptureFrame(u"\\\\.\\DISPLAY1", {});
        EXPECT_EQ(pool->TryGetNextFrame(second.put()), S_OK);
        sim::scriptCaptureFrame(u"\\\\.\\DISPLAY1", {});
        // Both buffers are taken.
        EXPECT_EQ(pool->TryGetNextFrame(third.put()), S_OK);
        EXPECT_TRUE(first && second && !third);
        EXPECT_EQ(sim::captureFramesOpen(), 2u);
        // With two buffers, first and second hold both and the third scripted frame has to wait.
        // Closing first frees a buffer, and the next call delivers that frame with nothing new
        // scripted.
        closeObject(first);
        EXPECT_EQ(pool->TryGetNextFrame(third.put()), S_OK);
        ASSERT_TRUE(third);
        SizeInt32 content{};
        EXPECT_EQ(third->get_ContentSize(&content), S_OK);
        EXPECT_EQ(content.Width, kCaptureSize.Width);
        closeObject(second);
        closeObject(third);
        EXPECT_EQ(sim::captureFramesOpen(), 0u);
        closeObject(session);
        closeObject(pool);
    }
    RoUninitialize();
    EXPECT_EQ(sim::liveComObjects(), 0u);
}

} // namespace

// Leaves the apartment only if it was entered, since a failed RoInitialize must not be balanced.
// The references made by captureInApartment are gone when it returns, before RoUninitialize runs.
DWORD captureOneFrame()
{
    if (const HRESULT entered = RoInitialize(RO_INIT_MULTITHREADED); FAILED(entered))
        return systemError(entered);
    const HRESULT result = captureInApartment();
    RoUninitialize();
    return systemError(result);
}

} // namespace Vonari
