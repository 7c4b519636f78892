/*
 * Drives a keyed-mutex texture from both sides: one device creates and names it, the other opens
 * it by that name. The fixture SharedTexture holds both devices, a view for each and the named
 * handle; share() builds that state, and open() replaces the second view. Tests then change the
 * mutex, the pixels, the process user or the handle and look at the result from the other side.
 * The access check depends on the process user set at that moment, so the order of user changes
 * and calls matters. TearDown releases everything and requires that no object or handle is left.
 */
#include "support/Accounts.h"
#include "support/TextureDesc.h"
#include "base/WideString.h"
#include "windows/ComRef.h"

#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <securitybaseapi.h>
#include <sim/Direct3D.h>
#include <sim/Machine.h>
#include <sim/Security.h>
#include <synchapi.h>
#include <sysinfoapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <utility>
#include <vector>

// Textures shared between two devices through a named NT handle: the keyed mutex's key
// semantics, the shared pixels, the name in the namespace of named objects and the access
// check of an opening.

namespace Vonari {
namespace {

constexpr UINT kWidth = 8;
constexpr UINT kHeight = 4;
constexpr DWORD kReadWrite = DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE;
constexpr LPCWSTR kName = W("Global\\SharedTextureTest");

// The default flags are the pair that gives a texture both a keyed mutex and a named NT handle;
// the creation cases pass others.
D3D11_TEXTURE2D_DESC sharedDesc(UINT misc = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX
                                            | D3D11_RESOURCE_MISC_SHARED_NTHANDLE)
{
    D3D11_TEXTURE2D_DESC desc =
        textureDesc(kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
                    D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0);
    desc.MiscFlags = misc;
    return desc;
}

// An absolute descriptor whose list allows read and write to each account, in order.
class Descriptor
{
public:
    // The parts point into one another: attributes to descriptor, descriptor to list. What get()
    // returns is therefore valid only while this object lives, and a copy would still point into
    // the object it was copied from.
    explicit Descriptor(const std::vector<std::vector<uint8_t>>& accounts) : sids(accounts)
    {
        // Each account adds an entry without its placeholder DWORD, plus its SID. For a 12-byte
        // SID that is 12 - 4 + 12 = 20 bytes on top of the 8-byte header.
        DWORD bytes = sizeof(ACL);
        for (const std::vector<uint8_t>& sid : sids)
            bytes += DWORD(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid.size());
        // DWORD storage gives the list the alignment it needs. The division leaves no remainder,
        // as SIDs are 8 + 4 * n bytes long.
        list.resize(bytes / sizeof(DWORD));
        EXPECT_TRUE(InitializeAcl(acl(), bytes, ACL_REVISION));
        for (std::vector<uint8_t>& sid : sids)
            EXPECT_TRUE(AddAccessAllowedAce(acl(), ACL_REVISION, GENERIC_READ | GENERIC_WRITE,
                                            sid.data()));
        EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl(), FALSE));
        attributes = {sizeof attributes, &descriptor, FALSE};
    }
    const SECURITY_ATTRIBUTES* get() const { return &attributes; }

private:
    ACL* acl() { return reinterpret_cast<ACL*>(list.data()); }

    std::vector<std::vector<uint8_t>> sids;
    std::vector<DWORD> list;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};

struct Device
{
    // Failures are reported with EXPECT because the fatal ASSERT macros return from the function,
    // which a constructor does not allow.
    Device()
    {
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                    D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                    D3D11_SDK_VERSION, device.put(), nullptr, context.put()),
                  S_OK);
        // OpenSharedResourceByName belongs to ID3D11Device1, so that interface is fetched here
        // once.
        EXPECT_EQ(device->QueryInterface(IID_PPV_ARGS(device1.put())), S_OK);
    }

    ComRef<ID3D11Device> device;
    ComRef<ID3D11Device1> device1;
    ComRef<ID3D11DeviceContext> context;
};

// One device's view of a shared texture.
struct View
{
    ComRef<ID3D11Texture2D> texture;
    ComRef<IDXGIKeyedMutex> mutex;
};

// Each test gets a fresh fixture. The handle member owns the name: whoever closes it early must
// also null it, or TearDown closes it a second time.
class SharedTexture : public testing::Test
{
protected:
    void SetUp() override { sim::setProcessUser(kSubscriberSid); }
    void TearDown() override
    {
        if (handle != nullptr) {
            EXPECT_TRUE(CloseHandle(handle));
        }
        // The fixture's members would release themselves only after TearDown, too late for the
        // count below, so the views and then the devices are let go by hand.
        made = {};
        opened = {};
        for (Device* device : {&owner, &other}) {
            device->device1.reset();
            device->context.reset();
            device->device.reset();
        }
        // Every view, resource and device released, every handle closed: nothing is left.
        EXPECT_EQ(sim::liveComObjects(), 0u);
        EXPECT_TRUE(sim::openHandles().empty());
    }

    // A texture of the first device under kName, open to the subscriber and LocalSystem.
    void share(const Descriptor& descriptor = Descriptor({kSubscriberSid, kLocalSystemSid}))
    {
        // ASSERT leaves only this function, so after a failure here the calling test still runs
        // on.
        const D3D11_TEXTURE2D_DESC desc = sharedDesc();
        ASSERT_EQ(owner.device->CreateTexture2D(&desc, nullptr, made.texture.put()), S_OK);
        ASSERT_EQ(made.texture->QueryInterface(IID_PPV_ARGS(made.mutex.put())), S_OK);
        ComRef<IDXGIResource1> resource;
        ASSERT_EQ(made.texture->QueryInterface(IID_PPV_ARGS(resource.put())), S_OK);
        // The descriptor is needed only during this call, which is why a temporary can serve as
        // the default argument. The handle is kept, because the name can be opened only while it
        // stays open.
        ASSERT_EQ(resource->CreateSharedHandle(descriptor.get(), kReadWrite, kName, &handle),
                  S_OK);
        ASSERT_EQ(open(), S_OK);
    }
    // The second device's view, by the name.
    HRESULT open(DWORD access = kReadWrite)
    {
        // Dropping the old view first means a failed opening leaves opened empty, which the access
        // test checks. It also abandons the mutex if that view was holding it.
        opened = {};
        const HRESULT result = other.device1->OpenSharedResourceByName(
            kName, access, IID_PPV_ARGS(opened.texture.put()));
        // After a refusal there is no texture to ask for its mutex. EXPECT is used since the
        // function returns a value.
        if (SUCCEEDED(result)) {
            EXPECT_EQ(opened.texture->QueryInterface(IID_PPV_ARGS(opened.mutex.put())), S_OK);
        }
        return result;
    }

    Device owner;
    Device other;
    View made;
    View opened;
    HANDLE handle = nullptr;
};

// The situation the first device prepares before the second one tries to acquire. A new texture is
// already free with key 0, so the first state needs no steps.
enum class MutexState
{
    FreeWithKey0,
    FreeWithKey1,
    HeldByTheOwner,
    Abandoned,
};

struct AcquireCase
{
    MutexState state;
    UINT64 key;
    DWORD timeout;
    // WAIT_TIMEOUT and WAIT_ABANDONED are positive numbers that SUCCEEDED would accept, so results
    // are compared with the exact value.
    HRESULT result;
};

// On a free mutex only the matching key succeeds, and a wrong one waits out its time. While the
// owner holds it, even key 0 times out. Once it is abandoned, neither key nor time-out changes the
// answer.
constexpr AcquireCase kAcquireCases[] = {
    {MutexState::FreeWithKey0, 0, 0, S_OK},
    {MutexState::FreeWithKey0, 1, 0, HRESULT(WAIT_TIMEOUT)},
    {MutexState::FreeWithKey0, 1, 40, HRESULT(WAIT_TIMEOUT)},
    {MutexState::FreeWithKey1, 1, 40, S_OK},
    {MutexState::FreeWithKey1, 0, 0, HRESULT(WAIT_TIMEOUT)},
    {MutexState::FreeWithKey1, 0, 40, HRESULT(WAIT_TIMEOUT)},
    {MutexState::HeldByTheOwner, 0, 0, HRESULT(WAIT_TIMEOUT)},
    {MutexState::HeldByTheOwner, 0, 40, HRESULT(WAIT_TIMEOUT)},
    {MutexState::HeldByTheOwner, 1, 40, HRESULT(WAIT_TIMEOUT)},
    {MutexState::Abandoned, 0, 0, HRESULT(WAIT_ABANDONED)},
    {MutexState::Abandoned, 1, 40, HRESULT(WAIT_ABANDONED)},
};

TEST_F(SharedTexture, AcquireAnswersByTheMutexStateTheKeyAndTheTimeOut)
{
    sim::setClockFactor(100);
    for (const AcquireCase& c : kAcquireCases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " key " << c.key << " within "
                                        << c.timeout << " ms");
        // A new texture for each case keeps the state of the last one, such as an abandoned mutex,
        // from leaking into the next.
        share();
        switch (c.state) {
        case MutexState::FreeWithKey0:
            break;
        case MutexState::FreeWithKey1:
            // The key given at release is the one the next acquire must name, so taking with 0 and
            // releasing with 1 leaves the mutex free under key 1.
            ASSERT_EQ(made.mutex->AcquireSync(0, 0), S_OK);
            ASSERT_EQ(made.mutex->ReleaseSync(1), S_OK);
            break;
        case MutexState::HeldByTheOwner:
            ASSERT_EQ(made.mutex->AcquireSync(0, 0), S_OK);
            break;
        case MutexState::Abandoned:
            ASSERT_EQ(made.mutex->AcquireSync(0, 0), S_OK);
            sim::abandonKeyedMutex(made.texture.get());
            break;
        }
        const ULONGLONG before = GetTickCount64();
        EXPECT_EQ(opened.mutex->AcquireSync(c.key, c.timeout), c.result);
        const ULONGLONG waited = GetTickCount64() - before;
        // Only a time-out has a lower bound: a case of 40 must take at least 40 ms by the tick
        // count. The other answers may come at once.
        if (c.result == HRESULT(WAIT_TIMEOUT)) {
            EXPECT_GE(waited, c.timeout);
        }
        // The one that took it gives it back; nobody else can.
        const bool taken = c.result == S_OK;
        if (taken) {
            EXPECT_EQ(made.mutex->ReleaseSync(0), DXGI_ERROR_INVALID_CALL);
        }
        EXPECT_EQ(opened.mutex->ReleaseSync(0), taken ? S_OK : DXGI_ERROR_INVALID_CALL);
        // Closing the handle frees kName for the next round's share(), and the exchange leaves
        // null behind for TearDown.
        EXPECT_TRUE(CloseHandle(std::exchange(handle, nullptr)));
        made = {};
        opened = {};
    }
}

TEST_F(SharedTexture, AReleaseWithTheKeyWakesTheOtherDevicesWaitAndTheHolderCannotTakeItAgain)
{
    share();
    ASSERT_EQ(made.mutex->AcquireSync(0, 0), S_OK);
    // The holder asking again gets an error at once, not a time-out, although it names the key it
    // took the mutex with.
    EXPECT_EQ(made.mutex->AcquireSync(0, 0), DXGI_ERROR_INVALID_CALL);
    HRESULT waited = E_FAIL;
    // The thread may start before or after the releases below. Key 1 stays set until the reader
    // takes it, so both orders end the same way.
    std::thread reader([&] { waited = opened.mutex->AcquireSync(1, 10'000); });
    // A release with another key leaves the reader waiting.
    EXPECT_EQ(made.mutex->ReleaseSync(0), S_OK);
    // Taking the mutex back with key 0 shows that the waiting reader did not get it.
    EXPECT_EQ(made.mutex->AcquireSync(0, 1'000), S_OK);
    EXPECT_EQ(made.mutex->ReleaseSync(1), S_OK);
    // The join comes before waited is read, as the thread writes that variable. The reader's
    // device now holds the mutex.
    reader.join();
    EXPECT_EQ(waited, S_OK);
    // Key 0 cannot succeed until the second device releases with it two lines on.
    EXPECT_EQ(made.mutex->AcquireSync(0, 0), HRESULT(WAIT_TIMEOUT));
    EXPECT_EQ(opened.mutex->ReleaseSync(0), S_OK);
    EXPECT_EQ(made.mutex->AcquireSync(0, 0), S_OK);
    EXPECT_EQ(made.mutex->ReleaseSync(0), S_OK);
}

TEST_F(SharedTexture, TheMutexIsAbandonedWhenItsHoldersViewGoesAndStaysSo)
{
    share();
    ASSERT_EQ(opened.mutex->AcquireSync(0, 0), S_OK);
    // The view is dropped without a ReleaseSync, which leaves the mutex abandoned rather than
    // free.
    opened = {};
    // Trying both keys, and key 1 again, shows that an abandoned answer neither hands over the
    // mutex nor repairs it; the release is refused each time.
    for (const UINT64 key : {1, 0, 1}) {
        EXPECT_EQ(made.mutex->AcquireSync(key, 0), HRESULT(WAIT_ABANDONED));
        EXPECT_EQ(made.mutex->ReleaseSync(key), DXGI_ERROR_INVALID_CALL);
    }
    // A view opened afresh meets the same mutex.
    ASSERT_EQ(open(), S_OK);
    EXPECT_EQ(opened.mutex->AcquireSync(0, 0), HRESULT(WAIT_ABANDONED));
}

TEST_F(SharedTexture, TwoDevicesSeeThePixelsButCopyOnlyWithinTheirOwnTextures)
{
    share();
    // Eight by four pixels of four bytes make 128 bytes, filled with 1 to 128. No value repeats,
    // so a shifted row or byte would show.
    std::vector<uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    std::iota(pixels.begin(), pixels.end(), uint8_t(1));
    sim::setTexturePixels(made.texture.get(), pixels);
    EXPECT_EQ(sim::texturePixels(opened.texture.get()), pixels);
    D3D11_TEXTURE2D_DESC desc{};
    opened.texture->GetDesc(&desc);
    EXPECT_EQ(desc.MiscFlags, sharedDesc().MiscFlags);

    // Within the second device its view copies; across the devices nothing does.
    const D3D11_TEXTURE2D_DESC stagingDesc =
        textureDesc(kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0,
                    D3D11_CPU_ACCESS_READ);
    ComRef<ID3D11Texture2D> staging;
    ASSERT_EQ(other.device->CreateTexture2D(&stagingDesc, nullptr, staging.put()), S_OK);
    other.context->CopyResource(staging.get(), opened.texture.get());
    EXPECT_EQ(sim::texturePixels(staging.get()), pixels);
    // The copy calls return nothing, so the simulator's list of refusals is the only sign of a
    // rejected copy. It must be empty here for the count of three below to hold.
    EXPECT_TRUE(sim::direct3DRefusals().empty());

    ComRef<ID3D11Texture2D> foreign;
    ASSERT_EQ(other.device->CreateTexture2D(&stagingDesc, nullptr, foreign.put()), S_OK);
    // The three calls cover a foreign destination, a foreign source, and a foreign source in a
    // region copy. That made and opened share their pixels does not make them textures of one
    // device.
    owner.context->CopyResource(foreign.get(), made.texture.get());
    owner.context->CopyResource(made.texture.get(), opened.texture.get());
    other.context->CopySubresourceRegion(opened.texture.get(), 0, 0, 0, 0, made.texture.get(), 0,
                                         nullptr);
    const std::vector<sim::Direct3DRefusal> refusals = sim::direct3DRefusals();
    ASSERT_EQ(refusals.size(), 3u);
    for (const sim::Direct3DRefusal& refusal : refusals)
        EXPECT_EQ(refusal.reason, "not a texture of this device");
    EXPECT_EQ(sim::texturePixels(made.texture.get()), pixels);
}

struct OpenerCase
{
    const char* name;
    const std::vector<uint8_t>* user;
    DWORD access;
    HRESULT result;
};

TEST_F(SharedTexture, OpeningByNameGivesTheListedAccountsWhatTheListGrants)
{
    // The third account is added to the default two so that a listed service can be told from an
    // unlisted stranger.
    share(Descriptor({kSubscriberSid, kLocalSystemSid, kLocalServiceSid}));
    const OpenerCase cases[] = {
        {"Subscriber", &kSubscriberSid, kReadWrite, S_OK},
        {"LocalSystem", &kLocalSystemSid, kReadWrite, S_OK},
        {"LocalServiceReading", &kLocalServiceSid, DXGI_SHARED_RESOURCE_READ, S_OK},
        {"Stranger", &kStrangerSid, kReadWrite, E_ACCESSDENIED},
        {"StrangerReading", &kStrangerSid, DXGI_SHARED_RESOURCE_READ, E_ACCESSDENIED},
        {"NoAccess", &kSubscriberSid, 0, E_INVALIDARG},
    };
    for (const OpenerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The user changes after the texture was shared, so it is the opening that is checked
        // against the list.
        sim::setProcessUser(*c.user);
        EXPECT_EQ(open(c.access), c.result);
        // open() has cleared the earlier view, so a texture here can only come from this case.
        EXPECT_EQ(bool(opened.texture), c.result == S_OK);
    }

    // Without a descriptor only the creator and LocalSystem may open it.
    ASSERT_TRUE(CloseHandle(std::exchange(handle, nullptr)));
    // The user at the time of CreateSharedHandle counts as the creator, so it is set back to the
    // subscriber first. LocalService, which the earlier list let in, is then refused.
    sim::setProcessUser(kSubscriberSid);
    ComRef<IDXGIResource1> resource;
    ASSERT_EQ(made.texture->QueryInterface(IID_PPV_ARGS(resource.put())), S_OK);
    ASSERT_EQ(resource->CreateSharedHandle(nullptr, kReadWrite, kName, &handle), S_OK);
    sim::setProcessUser(kLocalServiceSid);
    EXPECT_EQ(open(), E_ACCESSDENIED);
    sim::setProcessUser(kLocalSystemSid);
    EXPECT_EQ(open(), S_OK);
}

TEST_F(SharedTexture, ANameAnyObjectHoldsIsRefused)
{
    share();
    ComRef<IDXGIResource1> resource;
    ASSERT_EQ(made.texture->QueryInterface(IID_PPV_ARGS(resource.put())), S_OK);
    HANDLE again = nullptr;
    // The first handle is still open and holds the name, so a second one is refused even for the
    // same texture.
    EXPECT_EQ(resource->CreateSharedHandle(nullptr, kReadWrite, kName, &again),
              DXGI_ERROR_NAME_ALREADY_EXISTS);
    EXPECT_EQ(again, nullptr);
    // Textures and events share one namespace.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, kName), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // Now the other way round: the event holds the name, and both sharing and opening a texture
    // under it must fail, with different errors.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, W("Global\\HeldByAnEvent"));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(resource->CreateSharedHandle(nullptr, kReadWrite, W("Global\\HeldByAnEvent"), &again),
              DXGI_ERROR_NAME_ALREADY_EXISTS);
    EXPECT_EQ(other.device1->OpenSharedResourceByName(W("Global\\HeldByAnEvent"), kReadWrite,
                                                      IID_PPV_ARGS(opened.texture.put())),
              HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseHandle(event));
}

TEST_F(SharedTexture, TheNameGoesWithItsHandleWhileOpenedTexturesStay)
{
    share();
    // This local hides the fixture's open(), which is why the opening below is spelled out. One
    // entry is expected, since opening by name yields a texture and no handle.
    const std::vector<sim::OpenHandle> open = sim::openHandles();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].kind, "shared resource");
    EXPECT_EQ(open[0].name, std::u16string(u"Global\\SharedTextureTest"));

    ASSERT_TRUE(CloseHandle(std::exchange(handle, nullptr)));
    ComRef<ID3D11Texture2D> missing;
    EXPECT_EQ(other.device1->OpenSharedResourceByName(kName, kReadWrite,
                                                      IID_PPV_ARGS(missing.put())),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The views still share pixels and key.
    const std::vector<uint8_t> pixels(std::size_t(kWidth) * kHeight * 4, 0x5a);
    // Written through the second view and read through the first, the reverse of the pixel test,
    // and with the name already gone.
    sim::setTexturePixels(opened.texture.get(), pixels);
    EXPECT_EQ(sim::texturePixels(made.texture.get()), pixels);
    ASSERT_EQ(made.mutex->AcquireSync(0, 0), S_OK);
    ASSERT_EQ(made.mutex->ReleaseSync(1), S_OK);
    EXPECT_EQ(opened.mutex->AcquireSync(1, 0), S_OK);
    EXPECT_EQ(opened.mutex->ReleaseSync(0), S_OK);

    // The name is free for another texture.
    ComRef<IDXGIResource1> resource;
    ASSERT_EQ(made.texture->QueryInterface(IID_PPV_ARGS(resource.put())), S_OK);
    // The new handle goes into the fixture's member, so TearDown closes it.
    EXPECT_EQ(resource->CreateSharedHandle(nullptr, kReadWrite, kName, &handle), S_OK);
}

struct CreationCase
{
    const char* name;
    UINT misc;
    D3D11_USAGE usage;
    UINT cpu;
    UINT width;
    bool accepted;
};

constexpr UINT kKeyed = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
constexpr UINT kShared = D3D11_RESOURCE_MISC_SHARED;
constexpr UINT kNtHandle = D3D11_RESOURCE_MISC_SHARED_NTHANDLE;

// Accepted cases have exactly one of the plain and keyed sharing flags, default usage and a width
// of at most 16384. The NT-handle flag alone does not make a texture shared.
constexpr CreationCase kCreationCases[] = {
    {"KeyedWithNtHandle", kKeyed | kNtHandle, D3D11_USAGE_DEFAULT, 0, kWidth, true},
    {"KeyedAtTheLargestSide", kKeyed | kNtHandle, D3D11_USAGE_DEFAULT, 0, 16384, true},
    {"KeyedPastTheLargestSide", kKeyed | kNtHandle, D3D11_USAGE_DEFAULT, 0, 16385, false},
    {"SharedWithNtHandle", kShared | kNtHandle, D3D11_USAGE_DEFAULT, 0, kWidth, true},
    {"SharedAndKeyed", kShared | kKeyed, D3D11_USAGE_DEFAULT, 0, kWidth, false},
    {"NtHandleAlone", kNtHandle, D3D11_USAGE_DEFAULT, 0, kWidth, false},
    {"KeyedStaging", kKeyed, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, kWidth, false},
    {"KeyedDynamic", kKeyed, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, kWidth, false},
    {"AnotherMiscFlag", 0x4, D3D11_USAGE_DEFAULT, 0, kWidth, false},
};

TEST_F(SharedTexture, SharingFlagsAreCheckedAsDirect3DChecksThem)
{
    for (const CreationCase& c : kCreationCases) {
        SCOPED_TRACE(c.name);
        D3D11_TEXTURE2D_DESC desc = sharedDesc(c.misc);
        desc.Usage = c.usage;
        desc.CPUAccessFlags = c.cpu;
        // Staging textures may have no bind flags. Clearing them leaves the sharing flag as the
        // reason for the refusal.
        desc.BindFlags = c.usage == D3D11_USAGE_STAGING ? 0 : D3D11_BIND_SHADER_RESOURCE;
        desc.Width = c.width;
        // With no place for the result Direct3D only validates the description and answers S_FALSE
        // when it is good, so even the 16384-wide case creates no texture.
        EXPECT_EQ(owner.device->CreateTexture2D(&desc, nullptr, nullptr),
                  c.accepted ? S_FALSE : E_INVALIDARG);
    }

    // Only a keyed texture has a keyed mutex, only an NT-handle one makes a handle.
    const D3D11_TEXTURE2D_DESC plain = sharedDesc(kShared);
    ComRef<ID3D11Texture2D> texture;
    ASSERT_EQ(owner.device->CreateTexture2D(&plain, nullptr, texture.put()), S_OK);
    ComRef<IDXGIKeyedMutex> mutex;
    EXPECT_EQ(texture->QueryInterface(IID_PPV_ARGS(mutex.put())), E_NOINTERFACE);
    ComRef<IDXGIResource1> resource;
    ASSERT_EQ(texture->QueryInterface(IID_PPV_ARGS(resource.put())), S_OK);
    EXPECT_EQ(resource->CreateSharedHandle(nullptr, kReadWrite, kName, &handle), E_INVALIDARG);
    EXPECT_EQ(handle, nullptr);
    // The resource answers for its texture.
    ComRef<ID3D11Texture2D> back;
    // Asking the resource interface for the texture must lead back to the same pointer, not to a
    // wrapper.
    ASSERT_EQ(resource->QueryInterface(IID_PPV_ARGS(back.put())), S_OK);
    EXPECT_EQ(back.get(), texture.get());
}

} // namespace
} // namespace Vonari
