/*
 * Checks a simulated DXGI and Direct3D 11 desktop duplication against displays added through
 * sim::addDisplay. The small helpers walk the usual chain, from factory to adapter to output to
 * device to duplication, and acquire() takes one frame, copies its contents out and releases it.
 * Tests change the desktop through the sim functions, by presenting, moving the pointer, changing
 * the mode or dropping access, and compare what the next frame reports. The displays are shared
 * simulator state, so tests that loop over cases reset the machine before adding a display again.
 */
#include "windows/ComRef.h"

#include <d3d11.h>
#include <dxgi1_4.h>
#include <sim/Direct3D.h>
#include <sim/DisplayConfig.h>
#include <sim/Displays.h>
#include <sim/Dxgi.h>
#include <sim/Machine.h>
#include <synchapi.h>
#include <sysinfoapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

// Displays that carry the same LUID are expected to appear as outputs of one adapter; these two
// values tell the adapters apart.
constexpr uint64_t kFirstAdapter = 0x1000;
constexpr uint64_t kSecondAdapter = 0x2000;

// Builds a display without adding it, so a caller can still change rotation, format or attachment.
// It is marked primary whenever x is 0, which also holds for a second display placed there.
sim::Display display(const char16_t* name, uint64_t adapter, LONG x, DWORD width, DWORD height)
{
    sim::Display added;
    added.deviceName = name;
    added.adapterLuid = adapter;
    added.x = x;
    added.width = width;
    added.height = height;
    added.primary = x == 0;
    return added;
}

// Joins the two halves of a LUID into the 64-bit form used by sim::Display: HighPart 0 and LowPart
// 0x2000 give 0x2000.
uint64_t luidOf(const DXGI_ADAPTER_DESC1& desc)
{
    return uint64_t(uint32_t(desc.AdapterLuid.HighPart)) << 32 | desc.AdapterLuid.LowPart;
}

// Makes a new factory on each call. The check is an EXPECT because ASSERT can't be used in a
// function that returns a value, so after a failure the caller gets the reference as the call left
// it.
ComRef<IDXGIFactory1> factory()
{
    ComRef<IDXGIFactory1> made;
    EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(made.put())), S_OK);
    return made;
}

// The factory is a temporary released at the end of the statement, so the adapter has to remain
// usable without the caller holding its factory.
ComRef<IDXGIAdapter1> adapter(UINT index)
{
    ComRef<IDXGIAdapter1> made;
    EXPECT_EQ(factory()->EnumAdapters1(index, made.put()), S_OK);
    return made;
}

// EnumOutputs yields the base interface; the query is needed because DuplicateOutput belongs to
// IDXGIOutput1.
ComRef<IDXGIOutput1> output(IDXGIAdapter1& onAdapter, UINT index)
{
    ComRef<IDXGIOutput> plain;
    EXPECT_EQ(onAdapter.EnumOutputs(index, plain.put()), S_OK);
    ComRef<IDXGIOutput1> made;
    EXPECT_EQ(plain->QueryInterface(IID_PPV_ARGS(made.put())), S_OK);
    return made;
}

// A device together with its immediate context. Tests that need just the device leave the context
// empty.
struct Device
{
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
};

// An explicit adapter goes with D3D_DRIVER_TYPE_UNKNOWN; combining one with a hardware driver type
// is refused, as the duplication test shows.
Device deviceOn(IDXGIAdapter1* onAdapter)
{
    Device made;
    EXPECT_EQ(D3D11CreateDevice(onAdapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, made.device.put(), nullptr, made.context.put()),
              S_OK);
    return made;
}

// The first output of the first adapter, duplicated on a device of that adapter.
struct Duplicated
{
    // The qualified name is needed because the member called adapter hides the function of that
    // name inside the struct.
    ComRef<IDXGIAdapter1> adapter = Vonari::adapter(0);
    ComRef<IDXGIOutput1> out = output(*adapter.get(), 0);
    Device device = deviceOn(adapter.get());
    ComRef<IDXGIOutputDuplication> duplication;

    Duplicated() { EXPECT_EQ(again(), S_OK); }

    // Lets go of the duplication and duplicates the output anew.
    HRESULT again()
    {
        // The old duplication has to go first: an output takes one at a time, and a second
        // DuplicateOutput would fail with E_INVALIDARG.
        duplication.reset();
        return out->DuplicateOutput(device.device.get(), duplication.put());
    }
};

std::u16string deviceName(const DXGI_OUTPUT_DESC& desc)
{
    return desc.DeviceName;
}

// One acquired frame with its rectangles, the frame released.
struct Acquired
{
    HRESULT result = E_FAIL;
    DXGI_OUTDUPL_FRAME_INFO info{};
    std::vector<uint8_t> pixels;
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
    std::vector<RECT> dirty;
};

// Takes a frame, copies image and rectangles while it is held, then releases it so that the next
// call can acquire. The default timeout of 0 asks what is ready now without waiting.
Acquired acquire(IDXGIOutputDuplication& duplication, UINT timeoutMs = 0)
{
    Acquired frame;
    ComRef<IDXGIResource> resource;
    frame.result = duplication.AcquireNextFrame(timeoutMs, &frame.info, resource.put());
    // A failed acquire holds no frame, so nothing is released and the lists stay empty.
    if (FAILED(frame.result))
        return frame;
    ComRef<ID3D11Texture2D> texture;
    EXPECT_EQ(resource->QueryInterface(IID_PPV_ARGS(texture.put())), S_OK);
    frame.pixels = sim::texturePixels(texture.get());
    UINT required = 0;
    // Offers room for 16 entries, then shrinks to what was written. The calls count in bytes,
    // hence the divisions: two dirty rectangles report 32 bytes, and 32 / 16 leaves 2. A frame
    // with more than 16 would fail the check.
    frame.moves.resize(16);
    EXPECT_EQ(duplication.GetFrameMoveRects(UINT(frame.moves.size() * sizeof(frame.moves[0])),
                                            frame.moves.data(), &required),
              S_OK);
    frame.moves.resize(required / sizeof(DXGI_OUTDUPL_MOVE_RECT));
    frame.dirty.resize(16);
    EXPECT_EQ(duplication.GetFrameDirtyRects(UINT(frame.dirty.size() * sizeof(RECT)),
                                             frame.dirty.data(), &required),
              S_OK);
    frame.dirty.resize(required / sizeof(RECT));
    EXPECT_EQ(duplication.ReleaseFrame(), S_OK);
    return frame;
}

// A bytewise comparison is enough because RECT is four LONGs without padding. Tests write
// EXPECT_TRUE(a == b) since EXPECT_EQ would look for the operator from inside the test library and
// not find it in this namespace.
bool operator==(const RECT& a, const RECT& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Dxgi, AdaptersAndOutputsAreTheDisplaysGroupedByAdapter)
{
    sim::addDisplay(display(u"\\\\.\\DISPLAY1", kFirstAdapter, 0, 1920, 1080));
    sim::addDisplay(display(u"\\\\.\\DISPLAY2", kSecondAdapter, 1920, 1280, 800));
    // Its x is negative and its size is given as seen on the turned desktop, 1080 wide and 1920
    // high, so it ends where the first display begins.
    sim::Display turned = display(u"\\\\.\\DISPLAY3", kFirstAdapter, -1080, 1080, 1920);
    turned.rotation = DXGI_MODE_ROTATION_ROTATE90;
    sim::addDisplay(turned);
    sim::Display off = display(u"\\\\.\\DISPLAY4", kSecondAdapter, 0, 800, 600);
    off.attached = false;
    sim::addDisplay(off);

    struct Expected
    {
        uint64_t adapter;
        std::vector<std::u16string> names;
    };
    // DISPLAY3 was added after DISPLAY2 but belongs to the first adapter, so it must be listed
    // there as output 1. Detached DISPLAY4 is listed too.
    const Expected expected[] = {{kFirstAdapter, {u"\\\\.\\DISPLAY1", u"\\\\.\\DISPLAY3"}},
                                 {kSecondAdapter, {u"\\\\.\\DISPLAY2", u"\\\\.\\DISPLAY4"}}};
    const ComRef<IDXGIFactory1> infrastructure = factory();
    for (UINT a = 0; a < std::size(expected); ++a) {
        ComRef<IDXGIAdapter1> found;
        ASSERT_EQ(infrastructure->EnumAdapters1(a, found.put()), S_OK);
        DXGI_ADAPTER_DESC1 desc{};
        ASSERT_EQ(found->GetDesc1(&desc), S_OK);
        EXPECT_EQ(luidOf(desc), expected[a].adapter);
        std::vector<std::u16string> names;
        ComRef<IDXGIOutput> out;
        for (UINT o = 0; found->EnumOutputs(o, out.put()) == S_OK; ++o) {
            DXGI_OUTPUT_DESC outputDesc{};
            ASSERT_EQ(out->GetDesc(&outputDesc), S_OK);
            names.push_back(deviceName(outputDesc));
        }
        EXPECT_EQ(names, expected[a].names);
        // The loop above stops at any result other than S_OK; this confirms that the end of the
        // list was the reason.
        EXPECT_EQ(found->EnumOutputs(UINT(names.size()), out.put()), DXGI_ERROR_NOT_FOUND);
    }
    ComRef<IDXGIAdapter1> beyond;
    EXPECT_EQ(infrastructure->EnumAdapters1(2, beyond.put()), DXGI_ERROR_NOT_FOUND);
    EXPECT_FALSE(beyond);

    DXGI_OUTPUT_DESC desc{};
    ASSERT_EQ(output(*adapter(0).get(), 1)->GetDesc(&desc), S_OK);
    // Right and bottom are position plus size: -1080 + 1080 = 0 and 0 + 1920 = 1920. The rotation
    // doesn't swap the desktop coordinates.
    EXPECT_TRUE(desc.DesktopCoordinates == (RECT{-1080, 0, 0, 1920}));
    EXPECT_TRUE(desc.AttachedToDesktop);
    EXPECT_EQ(desc.Rotation, DXGI_MODE_ROTATION_ROTATE90);
    ASSERT_EQ(output(*adapter(1).get(), 1)->GetDesc(&desc), S_OK);
    EXPECT_FALSE(desc.AttachedToDesktop);
}

// The description of the adapter the device says it is on.
DXGI_ADAPTER_DESC1 deviceAdapter(ID3D11Device& device)
{
    DXGI_ADAPTER_DESC1 desc{};
    ComRef<IDXGIDevice> dxgiDevice;
    ComRef<IDXGIAdapter> own;
    ComRef<IDXGIAdapter1> own1;
    EXPECT_EQ(device.QueryInterface(IID_PPV_ARGS(dxgiDevice.put())), S_OK);
    if (dxgiDevice && SUCCEEDED(dxgiDevice->GetAdapter(own.put()))
        && SUCCEEDED(own->QueryInterface(IID_PPV_ARGS(own1.put())))) {
        EXPECT_EQ(own1->GetDesc1(&desc), S_OK);
    }
    return desc;
}

// The frame ring's render adapter is found by its LUID, and a device tells the adapter it is
// on, so that a client can tell whether its device is the ring's.
TEST(Dxgi, AdaptersAreFoundByLuidAndADeviceTellsItsOwn)
{
    sim::addDisplay(display(u"\\\\.\\DISPLAY1", kFirstAdapter, 0, 64, 32));
    sim::Display second = display(u"\\\\.\\DISPLAY2", kSecondAdapter, 64, 64, 32);
    // Gives the second adapter a name of its own, so the description shows which one was found;
    // the first keeps the default text.
    second.adapterString = u"Render Adapter";
    sim::addDisplay(second);
    ComRef<IDXGIFactory4> infrastructure;
    ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(infrastructure.put())), S_OK);

    for (const uint64_t luid : {kFirstAdapter, kSecondAdapter}) {
        SCOPED_TRACE(luid);
        // Splits the value the opposite way to luidOf: the cast to DWORD keeps the low 32 bits,
        // and the shift leaves the high ones.
        const LUID wanted{DWORD(luid), LONG(luid >> 32)};
        ComRef<IDXGIAdapter1> found;
        ASSERT_EQ(infrastructure->EnumAdapterByLuid(wanted, IID_PPV_ARGS(found.put())), S_OK);
        ComRef<ID3D11Device> device;
        ASSERT_EQ(D3D11CreateDevice(found.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                    D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                    D3D11_SDK_VERSION, device.put(), nullptr, nullptr),
                  S_OK);
        const DXGI_ADAPTER_DESC1 desc = deviceAdapter(*device.get());
        EXPECT_EQ(luidOf(desc), luid);
        EXPECT_EQ(std::u16string(desc.Description),
                  luid == kSecondAdapter ? u"Render Adapter" : u"Simulated Display Adapter");
    }

    ComRef<IDXGIAdapter1> none;
    EXPECT_EQ(infrastructure->EnumAdapterByLuid(LUID{0x3000, 0}, IID_PPV_ARGS(none.put())),
              DXGI_ERROR_NOT_FOUND);
    EXPECT_FALSE(none);
    // The LUID queried next was found in the loop above, so the error must come from the injected
    // failure. The Win32 code reaches the caller wrapped as an HRESULT.
    sim::failNext("IDXGIFactory4::EnumAdapterByLuid", ERROR_GEN_FAILURE);
    EXPECT_EQ(infrastructure->EnumAdapterByLuid(LUID{DWORD(kFirstAdapter), 0},
                                                IID_PPV_ARGS(none.put())),
              HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));

    // A device on the default adapter is on the first.
    ComRef<ID3D11Device> byDefault;
    // Without an adapter the driver type has to be a real one, here hardware, since there is
    // nothing for UNKNOWN to refer to.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                byDefault.put(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(luidOf(deviceAdapter(*byDefault.get())), kFirstAdapter);
}

// Goes through the refusals one by one, changing a single condition each time, so that each error
// code can be put down to its cause.
TEST(Dxgi, ADuplicationNeedsADeviceOfTheOutputsAdapterAndTheOutputToItself)
{
    sim::addDisplay(display(u"\\\\.\\DISPLAY1", kFirstAdapter, 0, 64, 32));
    sim::addDisplay(display(u"\\\\.\\DISPLAY2", kSecondAdapter, 64, 64, 32));
    sim::Display off = display(u"\\\\.\\DISPLAY3", kFirstAdapter, 128, 64, 32);
    off.attached = false;
    sim::addDisplay(off);
    const ComRef<IDXGIAdapter1> first = adapter(0);
    const ComRef<IDXGIOutput1> firstOutput = output(*first.get(), 0);

    Device device;
    // The adapter is valid; it is the hardware driver type given along with it that makes the call
    // invalid.
    EXPECT_EQ(D3D11CreateDevice(first.get(), D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, device.device.put(), nullptr, nullptr),
              E_INVALIDARG);
    ComRef<IDXGIOutputDuplication> duplication;
    const Device onSecond = deviceOn(adapter(1).get());
    // This device was made on the second adapter and can't duplicate an output of the first.
    EXPECT_EQ(firstOutput->DuplicateOutput(onSecond.device.get(), duplication.put()),
              E_INVALIDARG);
    // Without an adapter a device is made on the first one.
    Device onDefault;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, onDefault.device.put(), nullptr, nullptr),
              S_OK);
    ASSERT_EQ(firstOutput->DuplicateOutput(onDefault.device.get(), duplication.put()), S_OK);
    EXPECT_TRUE(sim::outputDuplicated(u"\\\\.\\DISPLAY1"));

    const Device onFirst = deviceOn(first.get());
    ComRef<IDXGIOutputDuplication> second;
    // The device is on the right adapter, so the refusal comes from the duplication that already
    // exists. After that one is reset, the same call succeeds at the end of the test.
    EXPECT_EQ(firstOutput->DuplicateOutput(onFirst.device.get(), second.put()), E_INVALIDARG);
    // Output 1 of the first adapter is the detached display, which has no desktop to duplicate.
    EXPECT_EQ(output(*first.get(), 1)->DuplicateOutput(onFirst.device.get(), second.put()),
              DXGI_ERROR_UNSUPPORTED);
    duplication.reset();
    EXPECT_FALSE(sim::outputDuplicated(u"\\\\.\\DISPLAY1"));
    EXPECT_EQ(firstOutput->DuplicateOutput(onFirst.device.get(), second.put()), S_OK);
}

TEST(Dxgi, FramesReportPresentsPointerMovesAndTheImageAsItIsThen)
{
    sim::addDisplay(display(u"\\\\.\\DISPLAY1", kFirstAdapter, 0, 8, 4));
    Duplicated duplicated;
    IDXGIOutputDuplication* const duplication = duplicated.duplication.get();
    ASSERT_NE(duplication, nullptr);
    DXGI_OUTDUPL_DESC desc{};
    duplication->GetDesc(&desc);
    EXPECT_EQ(desc.ModeDesc.Width, 8u);
    EXPECT_EQ(desc.ModeDesc.Height, 4u);
    EXPECT_EQ(desc.ModeDesc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);

    // The first frame is the whole image.
    const Acquired whole = acquire(*duplication);
    ASSERT_EQ(whole.result, S_OK);
    EXPECT_NE(whole.info.LastPresentTime.QuadPart, 0);
    EXPECT_EQ(whole.info.AccumulatedFrames, 1u);
    ASSERT_EQ(whole.dirty.size(), 1u);
    EXPECT_TRUE(whole.dirty[0] == (RECT{0, 0, 8, 4}));
    // Nothing changed since the first frame, so with a timeout of 0 the call reports a timeout at
    // once.
    EXPECT_EQ(acquire(*duplication).result, DXGI_ERROR_WAIT_TIMEOUT);

    // 8 by 4 pixels at 4 bytes each, 128 bytes, filled with one value.
    std::vector<uint8_t> drawn(8 * 4 * 4, 0x11);
    const DXGI_OUTDUPL_MOVE_RECT move{{0, 0}, {4, 0, 8, 2}};
    sim::presentDesktop(u"\\\\.\\DISPLAY1", {drawn, {move}, {RECT{0, 2, 8, 4}}});
    // The empty image leaves the pixels as they were and just adds a dirty rectangle. As no frame
    // was taken between the two presents, the next one covers both: 2 accumulated frames, 1 move
    // and 2 dirty rectangles.
    sim::presentDesktop(u"\\\\.\\DISPLAY1", {{}, {}, {RECT{1, 1, 2, 2}}});
    const Acquired two = acquire(*duplication);
    ASSERT_EQ(two.result, S_OK);
    EXPECT_EQ(two.info.AccumulatedFrames, 2u);
    // A move entry is a point and a rectangle, 8 + 16 = 24 bytes, so the total is 24 + 2 * 16 =
    // 56.
    EXPECT_EQ(two.info.TotalMetadataBufferSize, sizeof(DXGI_OUTDUPL_MOVE_RECT) + 2 * sizeof(RECT));
    EXPECT_EQ(two.pixels, drawn);
    ASSERT_EQ(two.moves.size(), 1u);
    EXPECT_TRUE(two.moves[0].DestinationRect == move.DestinationRect);
    EXPECT_EQ(two.dirty.size(), 2u);

    sim::movePointer(u"\\\\.\\DISPLAY1", {3, 2});
    const Acquired pointer = acquire(*duplication);
    ASSERT_EQ(pointer.result, S_OK);
    // A frame caused by the pointer alone has a present time of 0. This is how a reader knows that
    // the image has not changed and that there are no rectangles to fetch.
    EXPECT_EQ(pointer.info.LastPresentTime.QuadPart, 0);
    EXPECT_NE(pointer.info.LastMouseUpdateTime.QuadPart, 0);
    EXPECT_EQ(pointer.info.AccumulatedFrames, 0u);
    EXPECT_EQ(pointer.info.TotalMetadataBufferSize, 0u);
    EXPECT_EQ(pointer.info.PointerPosition.Position.x, 3);

    // A short buffer is told the size it needs; a misreported total stays with its present.
    sim::misreportMetadataSize(u"\\\\.\\DISPLAY1", 4);
    sim::presentDesktop(u"\\\\.\\DISPLAY1", {{}, {}, {RECT{0, 0, 1, 1}, RECT{2, 2, 3, 3}}});
    DXGI_OUTDUPL_FRAME_INFO info{};
    ComRef<IDXGIResource> resource;
    ASSERT_EQ(duplication->AcquireNextFrame(0, &info, resource.put()), S_OK);
    EXPECT_EQ(info.TotalMetadataBufferSize, 4u);
    ComRef<IDXGIResource> another;
    // One frame may be held at a time; a second acquire before ReleaseFrame is an invalid call and
    // not a timeout.
    EXPECT_EQ(duplication->AcquireNextFrame(0, &info, another.put()), DXGI_ERROR_INVALID_CALL);
    RECT one{};
    UINT required = 0;
    // There is room for one rectangle while two are waiting. The size returned is the true 32
    // bytes, so a caller can recover by growing its buffer even though the frame info said 4.
    EXPECT_EQ(duplication->GetFrameDirtyRects(sizeof one, &one, &required), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(required, 2 * sizeof(RECT));
    // Dropping the resource reference doesn't give the frame back; that takes ReleaseFrame, and a
    // second ReleaseFrame is then an invalid call.
    resource.reset();
    EXPECT_TRUE(sim::desktopFrameHeld(u"\\\\.\\DISPLAY1"));
    EXPECT_EQ(duplication->ReleaseFrame(), S_OK);
    EXPECT_FALSE(sim::desktopFrameHeld(u"\\\\.\\DISPLAY1"));
    EXPECT_EQ(duplication->ReleaseFrame(), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(duplication->GetFrameDirtyRects(sizeof one, &one, &required),
              DXGI_ERROR_INVALID_CALL);
}

TEST(Dxgi, TheDesktopImageIsStoredAsTheMonitorScansItInItsFormat)
{
    struct Case
    {
        DXGI_MODE_ROTATION rotation;
        DXGI_FORMAT format;
        UINT storedWidth;
        UINT storedHeight;
    };
    // The desktop is 6 by 4 in each row. Quarter turns store it as 4 by 6, while a half turn,
    // identity and unspecified keep 6 by 4, so a reader must turn the image itself.
    const Case cases[] = {
        {DXGI_MODE_ROTATION_IDENTITY, DXGI_FORMAT_B8G8R8A8_UNORM, 6, 4},
        {DXGI_MODE_ROTATION_ROTATE90, DXGI_FORMAT_B8G8R8X8_UNORM, 4, 6},
        {DXGI_MODE_ROTATION_ROTATE180, DXGI_FORMAT_R8G8B8A8_UNORM, 6, 4},
        {DXGI_MODE_ROTATION_ROTATE270, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 4, 6},
        {DXGI_MODE_ROTATION_UNSPECIFIED, DXGI_FORMAT_R16G16B16A16_FLOAT, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        // Each row adds a display of the same name, so the one from the previous row has to be
        // gone first.
        sim::reset();
        sim::Display added = display(u"\\\\.\\DISPLAY1", kFirstAdapter, 0, 6, 4);
        added.rotation = c.rotation;
        added.desktopFormat = c.format;
        sim::addDisplay(added);
        Duplicated duplicated;
        IDXGIOutputDuplication* const duplication = duplicated.duplication.get();
        ASSERT_NE(duplication, nullptr);
        DXGI_OUTDUPL_DESC desc{};
        duplication->GetDesc(&desc);
        EXPECT_EQ(desc.Rotation, c.rotation);
        EXPECT_EQ(desc.ModeDesc.Width, c.storedWidth);
        EXPECT_EQ(desc.ModeDesc.Height, c.storedHeight);

        // The floating-point format has four 16-bit channels, 8 bytes a pixel; the other formats
        // in the table take 4.
        const UINT bytes = c.format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
        std::vector<uint8_t> image(std::size_t(c.storedWidth) * c.storedHeight * bytes);
        // The largest image is 6 * 4 * 8 = 192 bytes, and multiples of 7 taken modulo 256 don't
        // repeat before 256 steps. Every byte is thus different, and a shifted or swapped one
        // would show.
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i * 7);
        sim::presentDesktop(u"\\\\.\\DISPLAY1", {image, {}, {}});
        // Three bytes can't be a whole image, so the present throws, and the comparison below
        // shows that the earlier image was kept.
        EXPECT_THROW(sim::presentDesktop(u"\\\\.\\DISPLAY1", {{1, 2, 3}, {}, {}}),
                     std::invalid_argument);
        EXPECT_EQ(sim::desktopPixels(u"\\\\.\\DISPLAY1"), image);

        DXGI_OUTDUPL_FRAME_INFO info{};
        ComRef<IDXGIResource> resource;
        ASSERT_EQ(duplication->AcquireNextFrame(0, &info, resource.put()), S_OK);
        ComRef<ID3D11Texture2D> texture;
        ASSERT_EQ(resource->QueryInterface(IID_PPV_ARGS(texture.put())), S_OK);
        D3D11_TEXTURE2D_DESC textureDesc{};
        texture->GetDesc(&textureDesc);
        EXPECT_EQ(textureDesc.Width, c.storedWidth);
        EXPECT_EQ(textureDesc.Format, c.format);
        EXPECT_EQ(sim::texturePixels(texture.get()), image);
        // The frame's texture must belong to the device given to DuplicateOutput, since that is
        // the device whose context can copy from it.
        ComRef<ID3D11Device> owner;
        texture->GetDevice(owner.put());
        EXPECT_EQ(owner.get(), duplicated.device.device.get());
        EXPECT_EQ(duplication->ReleaseFrame(), S_OK);
    }
}

TEST(Dxgi, ALostDuplicationAnswersAccessLostUntilTheOutputIsDuplicatedAgain)
{
    sim::addDisplay(display(u"\\\\.\\DISPLAY1", kFirstAdapter, 0, 8, 4));
    Duplicated duplicated;
    // Acquiring and releasing both report the loss from here on. The old duplication object
    // doesn't recover; again() replaces it with a new one.
    sim::loseDesktopAccess(u"\\\\.\\DISPLAY1");
    EXPECT_EQ(acquire(*duplicated.duplication.get()).result, DXGI_ERROR_ACCESS_LOST);
    EXPECT_EQ(duplicated.duplication->ReleaseFrame(), DXGI_ERROR_ACCESS_LOST);
    ASSERT_EQ(duplicated.again(), S_OK);
    EXPECT_EQ(acquire(*duplicated.duplication.get()).result, S_OK);
}

// As on Windows, a change of the display's mode ends the duplication; duplicated again, the
// output hands out its desktop in the new mode, whole.
TEST(Dxgi, AModeChangeLosesTheDuplicationAndTheNextOneHasTheNewMode)
{
    // One way of changing a display. The lambdas in the table capture nothing, which is what lets
    // them convert to the plain function pointer in apply.
    struct Change
    {
        const char* name;
        void (*apply)(sim::Display&);
        UINT width, height; // as stored, afterwards
        DXGI_MODE_ROTATION rotation;
    };
    // The display starts at 8 by 4. A quarter turn stores it as 4 by 8, and a half turn changes
    // the rotation but not the stored size, so the loss can't depend on a new size alone.
    const Change changes[] = {
        {"another size", [](sim::Display& d) { d.width = 6, d.height = 2; }, 6, 2,
         DXGI_MODE_ROTATION_IDENTITY},
        {"turned a quarter", [](sim::Display& d) { d.rotation = DXGI_MODE_ROTATION_ROTATE90; },
         4, 8, DXGI_MODE_ROTATION_ROTATE90},
        {"turned half", [](sim::Display& d) { d.rotation = DXGI_MODE_ROTATION_ROTATE180; }, 8,
         4, DXGI_MODE_ROTATION_ROTATE180},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        sim::reset();
        sim::addDisplay(display(u"\\\\.\\DISPLAY1", kFirstAdapter, 0, 8, 4));
        Duplicated duplicated;
        // Takes the initial whole frame, so that the result after the change is not about a frame
        // still waiting from before.
        ASSERT_EQ(acquire(*duplicated.duplication.get()).result, S_OK);

        sim::changeDisplay(u"\\\\.\\DISPLAY1", change.apply);
        // A pointer move would normally make a frame ready; the lost access has to win over it.
        sim::movePointer(u"\\\\.\\DISPLAY1", {1, 1});
        EXPECT_EQ(acquire(*duplicated.duplication.get()).result, DXGI_ERROR_ACCESS_LOST);
        ASSERT_EQ(duplicated.again(), S_OK);
        DXGI_OUTDUPL_DESC desc{};
        duplicated.duplication->GetDesc(&desc);
        EXPECT_EQ(desc.ModeDesc.Width, change.width);
        EXPECT_EQ(desc.ModeDesc.Height, change.height);
        EXPECT_EQ(desc.Rotation, change.rotation);
        const Acquired whole = acquire(*duplicated.duplication.get());
        ASSERT_EQ(whole.result, S_OK);
        // The new image has the new size: 6 by 2 pixels at 4 bytes make 48 bytes.
        EXPECT_EQ(whole.pixels.size(), std::size_t(change.width) * change.height * 4);
        ASSERT_EQ(whole.dirty.size(), 1u);
        EXPECT_TRUE(whole.dirty[0] == (RECT{0, 0, LONG(change.width), LONG(change.height)}));
        EXPECT_EQ(sim::desktopPixels(u"\\\\.\\DISPLAY1").size(), whole.pixels.size());
    }
}

TEST(Dxgi, AcquireWaitsOnTheMachinesClockForAPresent)
{
    // Simulated time runs 1000 times faster, so the ten-second timeout below should take about 10
    // ms. The two-second real limit leaves plenty of slack for a slow machine.
    sim::setClockFactor(1000);
    sim::addDisplay(display(u"\\\\.\\DISPLAY1", kFirstAdapter, 0, 8, 4));
    Duplicated duplicated;
    IDXGIOutputDuplication* const duplication = duplicated.duplication.get();
    ASSERT_NE(duplication, nullptr);
    // Uses up the first whole frame, so the acquires that follow really have to wait.
    ASSERT_EQ(acquire(*duplication).result, S_OK);

    const auto realBefore = std::chrono::steady_clock::now();
    const ULONGLONG ticksBefore = GetTickCount64();
    EXPECT_EQ(acquire(*duplication, 10'000).result, DXGI_ERROR_WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - ticksBefore, 10'000u);
    EXPECT_LT(std::chrono::steady_clock::now() - realBefore, std::chrono::seconds(2));

    // Sleep has to run on the sped-up clock as well. The 600,000 ms timeout is about 0.6 s of real
    // time, so five real seconds of sleep would let the acquire time out first.
    std::thread presenter([] {
        Sleep(5'000);
        sim::presentDesktop(u"\\\\.\\DISPLAY1", {{}, {}, {RECT{0, 0, 1, 1}}});
    });
    const Acquired frame = acquire(*duplication, 600'000);
    // Joined before the ASSERT below, because leaving the test with the thread still joinable
    // would end the program.
    presenter.join();
    EXPECT_EQ(frame.result, S_OK);
    ASSERT_EQ(frame.dirty.size(), 1u);
    EXPECT_TRUE(frame.dirty[0] == (RECT{0, 0, 1, 1}));
}

TEST(Dxgi, EveryObjectIsGoneWhenItsLastReferenceIs)
{
    sim::addDisplay(display(u"\\\\.\\DISPLAY1", kFirstAdapter, 0, 8, 4));
    {
        // The inner scope destroys the whole chain, duplication first, before the live objects are
        // counted. The count above zero inside it shows that the counter does see these objects.
        Duplicated duplicated;
        IDXGIOutputDuplication* const duplication = duplicated.duplication.get();
        ASSERT_NE(duplication, nullptr);
        EXPECT_EQ(acquire(*duplication).result, S_OK);
        EXPECT_GT(sim::liveComObjects(), 0u);
    }
    EXPECT_EQ(sim::liveComObjects(), 0u);
    // Checks for the opposite mistake to a leak: a reference released too early and then used.
    EXPECT_EQ(sim::callsOnReleasedObjects(), 0u);
    EXPECT_FALSE(sim::outputDuplicated(u"\\\\.\\DISPLAY1"));
}

} // namespace
} // namespace Vonari
