/*
 * Builds and tears down the shared textures through which frames reach another process. `create`
 * drops the old ring, checks the size, prepares one access list and makes the slots in turn;
 * count, size and a fresh id are set only once the last slot stands, so a ring is either whole or
 * absent. A slot goes from texture to keyed mutex to named shared handle, and `release` clears
 * what a failed step leaves behind. The ring takes no lock of its own, so its caller must
 * serialise the calls; only the id counter, shared by the rings of the process, is atomic.
 */
#include "FrameRing.h"


#include <bcrypt.h>
#include <dxgi1_2.h>
#include <ntstatus.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Vonari {

namespace {

// Direct3D 11's largest texture side.
constexpr uint32_t kMaxSide = 16384;

std::atomic<uint32_t> ringIds{0};

uint32_t nextRingId()
{
    // `fetch_add` returns the value before the addition, so the first ring gets 0 + 1 = 1. After
    // 0xFFFFFFFF the sum wraps to 0, and the loop below then draws 1.
    uint32_t next = ringIds.fetch_add(1) + 1;
    // 0 means that there is no ring: a counter that came all the way round skips it.
    while (next == 0)
        next = ringIds.fetch_add(1) + 1;
    return next;
}

D3D11_TEXTURE2D_DESC slotDesc(uint32_t width, uint32_t height)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT(kIddRingFormat);
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    // `CreateSharedHandle` works only on a texture made with the NT handle flag, and the keyed
    // mutex flag is what lets `createSlot` query `IDXGIKeyedMutex`.
    desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
    return desc;
}

// The security attributes of the ring's shared handles: read and write for the subscriber,
// LocalSystem and LocalService, in that order; not inherited. They point into this object.
class RingAccess
{
public:
    RingAccess() = default;
    RingAccess(const RingAccess&) = delete;
    RingAccess& operator=(const RingAccess&) = delete;

    bool build(const uint8_t (&sid)[kIddMaxSidBytes], uint32_t sidLength)
    {
        // Must come first: `GetLengthSid` and `AddAccessAllowedAce` below read the SID's own
        // length fields and do no such check for us.
        if (!isValidSubscriberSid(sid, sidLength))
            return false;
        DWORD systemBytes = sizeof localSystem;
        DWORD serviceBytes = sizeof localService;
        if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, localSystem, &systemBytes)
            || !CreateWellKnownSid(WinLocalServiceSid, nullptr, localService, &serviceBytes))
            return false;
        const PSID accounts[] = {const_cast<uint8_t*>(sid), localSystem, localService};
        DWORD listBytes = sizeof(ACL);
        // `ACCESS_ALLOWED_ACE` already counts the first DWORD of its SID, so that is taken off: 12
        // - 4 + the SID. For a 28-byte user SID and the two 12-byte service SIDs the list takes 8
        // + 36 + 20 + 20 = 84 bytes.
        for (const PSID account : accounts)
            listBytes += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(account);
        auto* list = reinterpret_cast<ACL*>(listBuffer);
        if (!InitializeAcl(list, listBytes, ACL_REVISION))
            return false;
        for (const PSID account : accounts) {
            if (!AddAccessAllowedAce(list, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, account))
                return false;
        }
        // The descriptor keeps a pointer to the list, not a copy, so this object must stay alive
        // and in place until the last `CreateSharedHandle` call has returned.
        if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)
            || !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE))
            return false;
        securityAttributes = {sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
        return true;
    }

    const SECURITY_ATTRIBUTES& attributes() const { return securityAttributes; }

private:
    // Room for three SIDs of the largest size: 8 + 3 * (8 + 68) = 236 bytes.
    static constexpr size_t kMostListBytes =
        sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + SECURITY_MAX_SID_SIZE);

    BYTE localSystem[SECURITY_MAX_SID_SIZE] = {};
    BYTE localService[SECURITY_MAX_SID_SIZE] = {};
    alignas(DWORD) BYTE listBuffer[kMostListBytes] = {};
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES securityAttributes{};
};

} // namespace

bool makeRingSlotName(uint16_t (&name)[kIddSlotNameUnits], uint32_t slot)
{
    uint8_t random[16];
    // The null algorithm handle is valid only together with the system-preferred flag. On failure
    // the name is left as it was.
    if (!NT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random,
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return false;
    writeSlotName(random, slot, name);
    return true;
}

FrameRing::~FrameRing()
{
    release();
}

bool FrameRing::create(ID3D11Device* device, uint32_t width, uint32_t height,
                       uint32_t slotsWanted, const uint8_t (&sid)[kIddMaxSidBytes],
                       uint32_t sidLength)
{
    // Before the argument checks, so that a refused call too leaves no ring and an id of 0.
    release();
    if (device == nullptr || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return false;
    const uint32_t wanted = slotsWanted == 0 ? kIddDefaultSlots : std::min(slotsWanted, kIddMaxSlots);
    RingAccess access;
    if (!access.build(sid, sidLength)) {
        failures.failed("frame ring: the subscriber's account is not usable",
                        STATUS_INVALID_PARAMETER);
        return false;
    }
    const D3D11_TEXTURE2D_DESC desc = slotDesc(width, height);
    for (uint32_t index = 0; index < wanted; ++index) {
        // `createSlot` may leave its slot half filled; `release` then clears it along with the
        // finished slots before it.
        if (!createSlot(device, index, desc, access.attributes())) {
            release();
            return false;
        }
    }
    count = wanted;
    ringWidth = width;
    ringHeight = height;
    // Drawn only for a complete ring, so failed attempts use up no id and a rebuilt ring differs
    // from the one before it.
    id = nextRingId();
    failures.succeeded();
    return true;
}

bool FrameRing::createSlot(ID3D11Device* device, uint32_t index, const D3D11_TEXTURE2D_DESC& desc,
                           const SECURITY_ATTRIBUTES& attributes)
{
    Slot& slot = slots[index];
    // Each object goes straight into the slot, which owns it from then on; the error paths below
    // therefore need not free the texture or the mutex.
    HRESULT result = device->CreateTexture2D(&desc, nullptr, &slot.texture);
    if (FAILED(result)) {
        failures.failed("frame ring: CreateTexture2D", result);
        return false;
    }
    result = slot.texture->QueryInterface(&slot.keyedMutex);
    if (FAILED(result)) {
        failures.failed("frame ring: no keyed mutex on the slot", result);
        return false;
    }
    // A local reference that the slot does not hold, so each path after the query has to release
    // it.
    IDXGIResource1* resource = nullptr;
    result = slot.texture->QueryInterface(&resource);
    if (FAILED(result)) {
        failures.failed("frame ring: IDXGIResource1", result);
        return false;
    }
    HANDLE handle = nullptr;
    if (!makeRingSlotName(slot.name, index)) {
        resource->Release();
        failures.failed("frame ring: no random name", STATUS_INSUFFICIENT_RESOURCES);
        return false;
    }
    result = resource->CreateSharedHandle(&attributes,
                                          DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                          reinterpret_cast<LPCWSTR>(slot.name), &handle);
    resource->Release();
    if (FAILED(result)) {
        failures.failed("frame ring: CreateSharedHandle", result);
        return false;
    }
    slot.sharedHandle = handle;
    return true;
}

void FrameRing::release()
{
    // Goes over the whole array and not just `count` slots, since `count` is still 0 when `create`
    // fails midway. The null checks and the reset to an empty slot let it run on a partial ring,
    // or twice in a row.
    for (Slot& slot : slots) {
        if (slot.keyedMutex != nullptr)
            slot.keyedMutex->Release();
        if (slot.texture != nullptr)
            slot.texture->Release();
        if (slot.sharedHandle != nullptr)
            CloseHandle(slot.sharedHandle);
        slot = Slot{};
    }
    count = 0;
    ringWidth = 0;
    ringHeight = 0;
    id = 0;
}

} // namespace Vonari
