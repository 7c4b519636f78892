/*
 * Receives frames from the virtual display driver through shared textures. open gets the handle,
 * event and user SID; subscribe trades the SID for a ring description, moves the device to the
 * ring's adapter and opens the slots. waitFrame then keeps one overlapped request pending and
 * passes each finished notice to takeFrame, which locks the named slot or subscribes again when
 * the ring changed. A locked slot has to go back through releaseHeldSlot before the next frame is
 * taken. Teardown ends the pending request first, because the system writes into this object's
 * members until then.
 */
#include "windows/IddFrameClient.h"

#include "base/Log.h"
#include "windows/HresultBits.h"
#include "windows/IddInterface.h"

#include <d3d11_1.h>
#include <dxgi1_4.h>
#include <fileapi.h>
#include <handleapi.h>
#include <ioapiset.h>
#include <processthreadsapi.h>
#include <securitybaseapi.h>
#include <synchapi.h>

#include <algorithm>
#include <cstring>

namespace Vonari {
namespace {

unsigned long lastError()
{
    return static_cast<unsigned long>(GetLastError());
}

bool sameLuid(const LUID& a, const LUID& b)
{
    return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

// False when the device's adapter cannot be asked.
bool adapterLuidOf(ID3D11Device& device, LUID& luid)
{
    ComRef<IDXGIDevice> dxgiDevice;
    ComRef<IDXGIAdapter> adapter;
    ComRef<IDXGIAdapter1> adapter1;
    DXGI_ADAPTER_DESC1 desc{};
    if (FAILED(device.QueryInterface(IID_PPV_ARGS(dxgiDevice.put())))
        || FAILED(dxgiDevice->GetAdapter(adapter.put()))
        || FAILED(adapter->QueryInterface(IID_PPV_ARGS(adapter1.put())))
        || FAILED(adapter1->GetDesc1(&desc)))
        return false;
    luid = desc.AdapterLuid;
    return true;
}

// The slot's name as the wire has it, ended at its last unit whatever the driver sent.
std::array<WCHAR, kIddSlotNameUnits> slotName(const uint16_t (&units)[kIddSlotNameUnits])
{
    std::array<WCHAR, kIddSlotNameUnits> name{};
    std::copy(units, units + kIddSlotNameUnits - 1, name.begin());
    return name;
}

} // namespace

IddFrameClient::IddFrameClient()
{
    // openSlots never resizes beyond this, so opening a new ring does not reallocate the vector.
    slots_.reserve(kIddMaxSlots);
}

IddFrameClient::~IddFrameClient()
{
    close();
}

bool IddFrameClient::open()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        return true;
    const WideString path = iddInterfacePath();
    if (path.empty())
        return false;
    // Overlapped, so that waitFrame can give up after its time-out while the request stays pending
    // in the driver.
    const HANDLE opened =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        logError("cannot open the virtual display driver for frames: %lu", lastError());
        return false;
    }
    // Manual reset: once a request completes the event stays signalled, so a completion between
    // two waits is seen by the next one. waitFrame resets it before each new request.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        CloseHandle(opened);
        return false;
    }
    // Stored before the SID is read, so that close can release both if that fails.
    handle_ = opened;
    waitEvent_ = event;
    if (!readProcessUser()) {
        close();
        return false;
    }
    return true;
}

bool IddFrameClient::readProcessUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // TOKEN_USER and the SID it points into, aligned for the record.
    alignas(TOKEN_USER) uint8_t buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD needed = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer, DWORD(sizeof buffer), &needed);
    CloseHandle(token);
    if (!read)
        return false;
    // The SID lies inside the local buffer, so its bytes are copied into sid_ before the buffer
    // goes out of scope.
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid;
    const DWORD length = GetLengthSid(sid);
    if (length < 1 || length > kIddMaxSidBytes)
        return false;
    std::memcpy(sid_.data(), sid, length);
    sidLength_ = length;
    return true;
}

// Replaces whatever ring was open. On failure the old slots are already gone and ringReady is
// false.
bool IddFrameClient::subscribe()
{
    if (handle_ == INVALID_HANDLE_VALUE || sidLength_ == 0)
        return false;
    // The pending request carries the old ring's id and the slots belong to the old ring, so both
    // go before a new ring is asked for.
    cancelWait();
    closeSlots();
    FrameRingInfo ring{};
    if (!sendSubscription(ring))
        return false;
    // Kept even when the ring has no slots: waitFrame sends this id and takeFrame compares notices
    // with it.
    ringId_ = ring.ringId;
    // No ring yet is not an error. ready_ stays false, and a later notice flagged
    // IDD_FRAME_RING_CHANGED brings takeFrame back here.
    if (ring.ringId == 0 || ring.slotCount == 0)
        return true;
    // ensureDevice has to come first, since placeDeviceOn dereferences the device to read its
    // adapter.
    if (!ensureDevice() || !placeDeviceOn({ring.renderLuidLow, ring.renderLuidHigh}))
        return false;
    if (!openSlots(ring))
        return false;
    // Set only after every slot has opened, because closeSlots, which openSlots calls on failure,
    // resets these fields.
    width_ = ring.width;
    height_ = ring.height;
    ready_ = true;
    logOutput("capturing %ux%u from the virtual display driver (%u slots, ring %u)", width_,
              height_, unsigned(slots_.size()), ringId_);
    return true;
}

bool IddFrameClient::sendSubscription(FrameRingInfo& ring)
{
    FrameSubscribeRequest request{};
    request.version = IDD_PROTOCOL_VERSION;
    request.slotsWanted = 0;
    request.sidLength = sidLength_;
    std::copy_n(sid_.begin(), sidLength_, request.sid);
    // An event of its own, apart from waitEvent_, which serves the next-frame request.
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr)
        return false;
    DWORD returned = 0;
    BOOL done = DeviceIoControl(handle_, IOCTL_IDD_SUBSCRIBE_FRAMES, &request,
                                DWORD(sizeof request), &ring, DWORD(sizeof ring), &returned,
                                &overlapped);
    // Waits without a time-out: the request, ring and OVERLAPPED are on callers' stacks, so
    // returning while the driver could still write to them would corrupt memory.
    if (!done && GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(handle_, &overlapped, &returned, TRUE);
    // Read before CloseHandle, which may replace the last error.
    const DWORD error = done ? DWORD(ERROR_SUCCESS) : GetLastError();
    CloseHandle(overlapped.hEvent);
    if (!done) {
        logError("the virtual display driver refused a frame subscription: %lu",
                 static_cast<unsigned long>(error));
        return false;
    }
    if (ring.version != IDD_PROTOCOL_VERSION) {
        logError("the virtual display driver speaks protocol %u, expected %u;"
                 " frames need a matching driver",
                 unsigned(ring.version), unsigned(IDD_PROTOCOL_VERSION));
        return false;
    }
    return true;
}

bool IddFrameClient::placeDeviceOn(LUID renderLuid)
{
    LUID current{};
    // A device whose adapter cannot be read is treated as being on the wrong one and made anew.
    if (adapterLuidOf(*device_.get(), current) && sameLuid(current, renderLuid))
        return true;
    ComRef<IDXGIFactory4> factory;
    ComRef<IDXGIAdapter> adapter;
    HRESULT found = CreateDXGIFactory1(IID_PPV_ARGS(factory.put()));
    if (SUCCEEDED(found))
        found = factory->EnumAdapterByLuid(renderLuid, IID_PPV_ARGS(adapter.put()));
    // A failed lookup is passed on rather than returned here, so that createDevice drops the old
    // device and logs the error.
    return createDevice(adapter.get(), found);
}

bool IddFrameClient::createDevice(IDXGIAdapter* adapter, HRESULT lookup)
{
    // The old device goes first, so a failure leaves none rather than one on the wrong adapter.
    // Textures opened on it must already be closed, as subscribe does.
    releaseDevice();
    HRESULT result = lookup;
    // D3D11CreateDevice rejects an explicit adapter combined with any driver type but UNKNOWN, and
    // without an adapter it needs a concrete type such as HARDWARE.
    if (SUCCEEDED(result))
        result = D3D11CreateDevice(
            adapter, adapter != nullptr ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE,
            nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
            device_.put(), nullptr, context_.put());
    if (FAILED(result)) {
        releaseDevice();
        logError("D3D11CreateDevice for virtual display frames failed: 0x%08lx",
                 hresultBits(result));
        return false;
    }
    return true;
}

bool IddFrameClient::openSlots(const FrameRingInfo& ring)
{
    // OpenSharedResourceByName exists only from ID3D11Device1 on.
    ComRef<ID3D11Device1> device1;
    if (FAILED(device_->QueryInterface(IID_PPV_ARGS(device1.put())))) {
        logError("this system has no ID3D11Device1; the driver's frames cannot be opened");
        return false;
    }
    // The count comes from the driver, so it is capped before it sizes the loop over the names.
    slots_.resize(std::min(ring.slotCount, kIddMaxSlots));
    for (uint32_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        const std::array<WCHAR, kIddSlotNameUnits> name = slotName(ring.slotNames[i]);
        const HRESULT opened = device1->OpenSharedResourceByName(
            name.data(), DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
            IID_PPV_ARGS(slot.texture.put()));
        // One slot that fails closes them all: a notice may name any slot, so a partly opened ring
        // is not kept.
        if (FAILED(opened)) {
            logError("cannot open virtual display frame slot %u: 0x%08lx", i, hresultBits(opened));
            closeSlots();
            return false;
        }
        if (FAILED(slot.texture->QueryInterface(IID_PPV_ARGS(slot.mutex.put())))) {
            logError("virtual display frame slot %u has no keyed mutex", i);
            closeSlots();
            return false;
        }
    }
    return true;
}

bool IddFrameClient::ensureDevice()
{
    if (device_ && context_)
        return true;
    return createDevice(nullptr, S_OK);
}

void IddFrameClient::releaseDevice()
{
    context_.reset();
    device_.reset();
}

int IddFrameClient::waitFrame(DWORD milliseconds, Frame& frame)
{
    // Cleared first, so every result but kFrame leaves a null texture and no rectangles.
    frame = {};
    if (handle_ == INVALID_HANDLE_VALUE)
        return kLost;
    if (!outstanding_) {
        // The request, notice and OVERLAPPED are members because the driver may fill them long
        // after this call has returned.
        request_ = {IDD_PROTOCOL_VERSION, ringId_};
        std::memset(&notice_, 0, sizeof notice_);
        ResetEvent(waitEvent_);
        overlapped_ = {};
        overlapped_.hEvent = waitEvent_;
        DWORD returned = 0;
        // A request that completes at once also signals the event, so it takes the same path below
        // as a pending one.
        if (!DeviceIoControl(handle_, IOCTL_IDD_NEXT_FRAME, &request_, DWORD(sizeof request_),
                             &notice_, DWORD(sizeof notice_), &returned, &overlapped_)
            && GetLastError() != ERROR_IO_PENDING)
            return kLost;
        outstanding_ = true;
    }
    const DWORD waited = WaitForSingleObject(waitEvent_, milliseconds);
    // The request stays outstanding, and the next call waits on it instead of sending another.
    if (waited == WAIT_TIMEOUT)
        return kNothing;
    // outstanding_ stays set here, so cancelWait still ends the request before its buffers go
    // away.
    if (waited != WAIT_OBJECT_0)
        return kLost;
    DWORD bytes = 0;
    if (GetOverlappedResult(handle_, &overlapped_, &bytes, FALSE)) {
        // Cleared before takeFrame, which may subscribe; cancelWait there must not act on a
        // request that has already ended.
        outstanding_ = false;
        return bytes == sizeof notice_ ? takeFrame(notice_, frame) : kLost;
    }
    outstanding_ = false;
    // An aborted request is not a lost channel; the next call simply sends a new one.
    return GetLastError() == ERROR_OPERATION_ABORTED ? kNothing : kLost;
}

int IddFrameClient::takeFrame(const FrameNotice& notice, Frame& frame)
{
    // Tested before the ring id, so that a change notice renews the subscription whichever id it
    // carries.
    if ((notice.flags & IDD_FRAME_RING_CHANGED) != 0)
        return subscribe() ? kRenewed : kLost;
    // A notice for another ring would index the wrong slots. It is dropped without subscribing
    // again.
    if (notice.ringId != ringId_)
        return kRenewed;
    if ((notice.flags & IDD_FRAME_PROTECTED) != 0)
        return kNothing;
    if (notice.slot < 0 || size_t(notice.slot) >= slots_.size())
        return kNothing;
    Slot& slot = slots_[size_t(notice.slot)];
    if (!slot.texture || !slot.mutex)
        return kNothing;
    // Succeeds only while the slot was last released under the published key; the wait for that is
    // bounded by kIddServerAcquireMs.
    const HRESULT taken = slot.mutex->AcquireSync(kIddSlotKeyPublished, kIddServerAcquireMs);
    // An abandoned slot is held by nobody and never usable again: the slots are opened afresh
    // from the driver's ring, which the driver makes anew once it meets the slot.
    if (taken == HRESULT(WAIT_ABANDONED))
        return subscribe() ? kRenewed : kLost;
    // Compared with S_OK because AcquireSync reports a time-out as WAIT_TIMEOUT, a positive value
    // that SUCCEEDED would accept.
    if (taken != S_OK)
        return kNothing;
    heldSlot_ = notice.slot;
    keepRects(notice);
    frame.texture = slot.texture.get();
    frame.width = width_;
    frame.height = height_;
    frame.wholeFrame = (notice.flags & IDD_FRAME_DIRTY_INCOMPLETE) != 0;
    // Points into rects_, which the next frame overwrites.
    frame.dirty = rectCount_ > 0 ? rects_.data() : nullptr;
    frame.dirtyCount = rectCount_;
    return kFrame;
}

void IddFrameClient::keepRects(const FrameNotice& notice)
{
    rectCount_ = 0;
    // Incomplete damage leaves no rectangles, and takeFrame marks the whole frame as changed
    // instead.
    if ((notice.flags & IDD_FRAME_DIRTY_INCOMPLETE) != 0)
        return;
    // Rect's order is top, left, bottom, right. On a 1920x1080 ring this is {0, 0, 1080, 1920}: a
    // rectangle from left 1900 to right 2000 is cut at 1920, and one starting at 1920 is empty and
    // dropped.
    const Rect ringArea{0, 0, int32_t(height_), int32_t(width_)};
    const uint32_t count = std::min(notice.rectCount, kIddMaxRects);
    for (uint32_t i = 0; i < count; ++i) {
        const FrameRect& r = notice.rects[i];
        const Rect clipped = Rect{r.top, r.left, r.bottom, r.right}.intersected(ringArea);
        if (!clipped.isEmpty())
            rects_[rectCount_++] = clipped;
    }
}

void IddFrameClient::releaseHeldSlot()
{
    // Does nothing when no slot is held. Releasing under the free key means an acquire under the
    // published key waits until the slot is published again.
    if (heldSlot_ >= 0 && size_t(heldSlot_) < slots_.size() && slots_[size_t(heldSlot_)].mutex)
        slots_[size_t(heldSlot_)].mutex->ReleaseSync(kIddSlotKeyFree);
    heldSlot_ = -1;
}

void IddFrameClient::closeSlots()
{
    // Before the clear, because releasing needs the slot's mutex.
    releaseHeldSlot();
    slots_.clear();
    width_ = 0;
    height_ = 0;
    ready_ = false;
}

void IddFrameClient::cancelWait()
{
    if (!outstanding_)
        return;
    CancelIoEx(handle_, &overlapped_);
    DWORD bytes = 0;
    // CancelIoEx only asks for the cancellation. This waits until the request has really ended,
    // after which overlapped_ and notice_ may be reused or freed.
    GetOverlappedResult(handle_, &overlapped_, &bytes, TRUE);
    outstanding_ = false;
}

void IddFrameClient::close()
{
    // The request ends before its event and handle are closed. Every field returns to its empty
    // value, so close may run twice and open may follow.
    cancelWait();
    closeSlots();
    releaseDevice();
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (waitEvent_ != nullptr)
        CloseHandle(waitEvent_);
    waitEvent_ = nullptr;
    overlapped_ = {};
    sid_ = {};
    sidLength_ = 0;
    ringId_ = 0;
}

} // namespace Vonari
