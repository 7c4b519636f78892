// The system's swap-chains and the desktop a test scripts for them (<sim/SwapChains.h>).

#include "Failures.h"
#include "FrameworkObjects.h"
#include "MonitorObject.h"
#include "SimClock.h"
#include "SwapChainSteps.h"
#include "SystemCallThread.h"

#include <d3d11.h>
#include <dxgi.h>
#include <handleapi.h>
#include <ntstatus.h>
#include <sim/Direct3D.h>
#include <sim/Monitors.h>
#include <sim/SwapChains.h>
#include <processthreadsapi.h>
#include <synchapi.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace {

// Plays the system's side of a display driver's swap-chains, fed by a desktop that a test scripts.
// Steps queue up per device instance id; assigning hands the driver a handle and an event through
// its callback, and each successful, pending or scripted-failure acquire then works from the front
// of that queue. Everything shared lives in one state object behind one non-recursive mutex. The
// driver's callbacks run with that mutex released, because they may call straight back into the
// functions here. A chain's record stays readable after the driver has deleted its handle, until
// the reset.
constexpr LUID kDefaultRenderAdapter{0x1000, 0};

// A COM reference that releases what it holds.
struct Releaser
{
    // No null check is needed: unique_ptr calls its deleter just for a non-null pointer.
    void operator()(IUnknown* object) const { object->Release(); }
};
template <typename Interface>
using Held = std::unique_ptr<Interface, Releaser>;

// A scripted step with the surface made for it, once a device is known.
struct ScriptedStep
{
    sim::DesktopStep step;
    // Empty for pauses and failures, and for a frame written before the current swap-chain had a
    // device.
    Held<IDXGIResource> surface;
};

// One assigned swap-chain; its object is the driver's until it deletes it.
struct Chain
{
    std::u16string instanceId;
    sim::SwapChainRecord record;
    IDDCX_MONITOR monitor = nullptr;
    // Auto-reset event, closed by the handle's destructor or by resetSwapChains, whichever comes
    // first; both leave null behind so that it is closed once.
    HANDLE newFrame = nullptr;
    Held<ID3D11Device> device;
    // Keeps the surface alive for the driver, which gets a plain pointer to it in the metadata.
    Held<IDXGIResource> acquired;
    bool hasFrame = false; // acquired and not yet released
    // Meaningful while hasFrame is set; a release leaves the old rectangles here.
    std::vector<RECT> acquiredRects;
    UINT frameNumber = 0;
};

// A device's desktop and its swap-chains.
struct Desk
{
    std::deque<ScriptedStep> script;
    std::vector<std::shared_ptr<Chain>> chains; // oldest first
    // Null after an unassign until the next assign; otherwise it is also the last entry of chains.
    std::shared_ptr<Chain> current;
};

struct SwapChains
{
    std::mutex lock;
    // The transparent comparator lets find take a u16string_view without building a string.
    std::map<std::u16string, Desk, std::less<>> desks;
    std::vector<sim::HardwareCursorSetup> cursorSetups;
    LUID renderAdapter = kDefaultRenderAdapter;
    // Read by assignAfterCommit alone; an explicit assignSwapChain goes ahead regardless.
    bool held = false;
};

SwapChains& state()
{
    static SwapChains chains;
    return chains;
}

// The swap-chain behind the driver's handle: deleting it hands the chain back.
class SwapChainObject final : public compat::FrameworkObject
{
public:
    explicit SwapChainObject(std::shared_ptr<Chain> chain)
        : FrameworkObject(nullptr)
        , chain(std::move(chain))
    {}
    // Takes the state's lock, so the object must never be deleted while that lock is held. The
    // Chain itself lives on through the desk's shared pointer, possibly still as the current one,
    // now with a null event and no device.
    ~SwapChainObject() override
    {
        std::lock_guard guard(state().lock);
        chain->record.handedBack = true;
        chain->acquired.reset();
        chain->device.reset();
        if (chain->newFrame != nullptr)
            CloseHandle(std::exchange(chain->newFrame, nullptr));
    }

    const std::shared_ptr<Chain>& shared() const { return chain; }

private:
    const std::shared_ptr<Chain> chain;
};

// With the lock held: whether a call about the acquired frame may go on.
HRESULT frameCallState(const Chain& chain)
{
    // Checked first, so a chain unassigned while it holds a frame reports the lost access and not
    // an invalid call.
    if (chain.record.unassigned)
        return DXGI_ERROR_ACCESS_LOST;
    return chain.hasFrame ? S_OK : DXGI_ERROR_INVALID_CALL;
}

// The handle must be non-null and not yet deleted; callers test for null before they come here.
Chain& chainOf(IDDCX_SWAPCHAIN handle)
{
    return *compat::objectOf<SwapChainObject>(handle)->shared();
}

// The surface of a frame step on the device, every byte its fill; null on failure.
Held<IDXGIResource> makeSurface(ID3D11Device* device, const sim::DesktopStep& step)
{
    Held<IDXGIResource> surface;
    if (device == nullptr || step.kind != sim::DesktopStep::Kind::Frame)
        return surface;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = step.width;
    desc.Height = step.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* made = nullptr;
    if (device->CreateTexture2D(&desc, nullptr, &made) != S_OK)
        return surface;
    // Drops the creation reference on every path; after a successful query the resource interface
    // keeps the texture alive.
    const Held<ID3D11Texture2D> texture(made);
    // Four bytes per pixel in this format. The cast comes first so that the product is computed in
    // size_t: 1920 x 1080 gives 8,294,400 bytes.
    const std::vector<uint8_t> pixels(size_t(step.width) * step.height * 4, step.fill);
    sim::setTexturePixels(texture.get(), pixels);
    IDXGIResource* resource = nullptr;
    if (texture->QueryInterface(IID_PPV_ARGS(&resource)) == S_OK)
        surface.reset(resource);
    return surface;
}

// With the lock held: ends the desk's current swap-chain. Surfaces made for its device go;
// the steps stay for the next swap-chain.
void takeCurrent(Desk& desk)
{
    // The driver may still hold the handle, and the mark is what turns its next acquire into
    // DXGI_ERROR_ACCESS_LOST.
    if (desk.current != nullptr)
        desk.current->record.unassigned = true;
    desk.current.reset();
    for (ScriptedStep& scripted : desk.script)
        scripted.surface.reset();
}

// Unassigns the device's current swap-chain through the driver, on this thread.
NTSTATUS unassign(compat::Device& device)
{
    std::shared_ptr<Chain> chain;
    {
        SwapChains& s = state();
        std::lock_guard guard(s.lock);
        auto desk = s.desks.find(device.instanceId());
        // Nothing to unassign counts as success, so assign can call this unconditionally.
        if (desk == s.desks.end() || desk->second.current == nullptr)
            return STATUS_SUCCESS;
        // The copied pointer keeps the chain alive while the lock is released for the callback.
        chain = desk->second.current;
    }
    const PFN_IDD_CX_MONITOR_UNASSIGN_SWAPCHAIN callback =
        device.classExtension().EvtIddCxMonitorUnassignSwapChain;
    // The chain is not yet marked here, so the driver's processing thread can go on acquiring
    // until its callback has returned.
    const NTSTATUS status = callback != nullptr ? callback(chain->monitor) : STATUS_SUCCESS;
    SwapChains& s = state();
    std::lock_guard guard(s.lock);
    Desk& desk = s.desks[device.instanceId()];
    // The lock was released meanwhile, so another chain may be current by now, or a reset may have
    // emptied the desk. A failure status from the driver does not keep the chain.
    if (desk.current == chain)
        takeCurrent(desk);
    return status;
}

// Assigns the monitor a new swap-chain through the driver, on this thread.
NTSTATUS assign(compat::Device& device, IDDCX_MONITOR monitor)
{
    // A desk has one current chain, so the previous one ends first, whichever monitor it was for.
    // Its status is not passed on.
    unassign(device);
    const PFN_IDD_CX_MONITOR_ASSIGN_SWAPCHAIN callback =
        device.classExtension().EvtIddCxMonitorAssignSwapChain;
    // Returns before a chain is made, so no record appears for this attempt, although the previous
    // chain is already gone.
    if (callback == nullptr)
        return STATUS_NOT_SUPPORTED;
    auto chain = std::make_shared<Chain>();
    chain->instanceId = device.instanceId();
    chain->monitor = monitor;
    // Auto-reset and initially unsignalled: one signal lets one wait through, and acquiring sets
    // it again while steps remain.
    chain->newFrame = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    LUID render;
    {
        SwapChains& s = state();
        std::lock_guard guard(s.lock);
        render = s.renderAdapter;
        Desk& desk = s.desks[device.instanceId()];
        // Published before the callback, since the driver may set its device and start acquiring
        // before that returns.
        desk.chains.push_back(chain);
        desk.current = chain;
        // Steps left from an earlier chain, or written before this one, had no signal on this
        // event; without one here the driver could wait beside a full script.
        if (!desk.script.empty())
            SetEvent(chain->newFrame);
    }
    // Ownership goes to the driver with the handle; the object is deleted below if the driver
    // refuses.
    auto* object = new SwapChainObject(chain);
    const IDARG_IN_SETSWAPCHAIN in{compat::handleOf<IDDCX_SWAPCHAIN>(object), chain->newFrame,
                                   render};
    const NTSTATUS status = callback(monitor, &in);
    {
        SwapChains& s = state();
        std::lock_guard guard(s.lock);
        chain->record.assignStatus = status;
        // Looked up afresh because a reset during the callback may have swapped the map out, which
        // would leave an earlier reference dangling.
        Desk& desk = s.desks[device.instanceId()];
        // The object's deletion has to wait until this block has released the lock, as its
        // destructor takes the same one.
        if (!NT_SUCCESS(status) && desk.current == chain)
            takeCurrent(desk);
    }
    // A refused swap-chain stays the system's: it goes back at once.
    if (!NT_SUCCESS(status))
        WdfObjectDelete(in.hSwapChain);
    return status;
}

compat::MonitorObject* newestLiveMonitor(compat::Device& device)
{
    // Looks at the last monitor in the list and no further: if that one has departed the result is
    // null, even with earlier ones still present.
    const std::vector<compat::MonitorObject*> all = device.monitors();
    return all.empty() || all.back()->record().departed ? nullptr : all.back();
}

// Runs on the system's thread within its limit; the device stays alive for a late call.
NTSTATUS onSystemThread(std::u16string_view instanceId,
                        NTSTATUS (*step)(compat::Device&))
{
    const std::shared_ptr<compat::Device> device = compat::startedDevice(instanceId);
    if (device == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    // Shared with the closure, because a call past its limit still writes its status after this
    // function has returned.
    auto status = std::make_shared<NTSTATUS>(STATUS_IO_TIMEOUT);
    const bool inTime = compat::SystemCallThread::process().run(
        [device, status, step] { *status = step(*device); }, sim::driverCallLimit());
    // After a timeout the shared status is not read, since the worker may be writing it at that
    // moment.
    return inTime ? *status : STATUS_IO_TIMEOUT;
}

} // namespace

namespace compat {

// Calls assign directly, being on the system's thread already. While swap-chains are held, the
// current one stays as it is. Statuses are not returned, but a driver's answer is kept in the
// chain's record.
void assignAfterCommit(Device& device, const std::vector<IDDCX_PATH>& paths)
{
    {
        SwapChains& s = state();
        std::lock_guard guard(s.lock);
        if (s.held)
            return;
    }
    // A path without the active flag is skipped; it does not unassign anything by itself.
    for (const IDDCX_PATH& path : paths)
        if ((path.Flags & IDDCX_PATH_FLAGS_ACTIVE) != 0 && path.MonitorObject != nullptr)
            assign(device, path.MonitorObject);
}

void unassignAtDeparture(MonitorObject& monitor)
{
    {
        SwapChains& s = state();
        std::lock_guard guard(s.lock);
        auto desk = s.desks.find(monitor.device().instanceId());
        // A departing monitor must not end a swap-chain that belongs to another monitor of the
        // device.
        if (desk == s.desks.end() || desk->second.current == nullptr
            || desk->second.current->monitor != monitor.monitorHandle())
            return;
    }
    unassign(monitor.device());
}

} // namespace compat

NTSTATUS IddCxMonitorSetupHardwareCursor(IDDCX_MONITOR MonitorObject,
                                         const IDARG_IN_SETUP_HWCURSOR* pInArgs)
{
    // Fetched first but applied after the recording below, so a test sees the attempted setup even
    // when it makes the call fail. Null arguments take precedence over it.
    const std::optional<NTSTATUS> injected =
        compat::injectedStatus("IddCxMonitorSetupHardwareCursor");
    if (MonitorObject == nullptr || pInArgs == nullptr)
        return STATUS_INVALID_PARAMETER;
    {
        SwapChains& s = state();
        std::lock_guard guard(s.lock);
        s.cursorSetups.push_back({MonitorObject, pInArgs->CursorInfo,
                                  pInArgs->hNewCursorDataAvailable});
    }
    if (injected)
        return *injected;
    const IDDCX_CURSOR_CAPS& caps = pInArgs->CursorInfo;
    // Also checked after the recording, so a setup refused here still shows up in
    // hardwareCursorSetups.
    if (caps.Size != sizeof(IDDCX_CURSOR_CAPS) || pInArgs->hNewCursorDataAvailable == nullptr)
        return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

HRESULT IddCxSwapChainSetDevice(IDDCX_SWAPCHAIN SwapChainObject,
                                const IDARG_IN_SWAPCHAINSETDEVICE* pInArgs)
{
    // An injected result wins over the argument checks and leaves the chain untouched.
    if (const std::optional<HRESULT> result = compat::injectedResult("IddCxSwapChainSetDevice"))
        return *result;
    if (SwapChainObject == nullptr || pInArgs == nullptr || pInArgs->pDevice == nullptr)
        return E_INVALIDARG;
    Chain& chain = chainOf(SwapChainObject);
    ID3D11Device* asked = nullptr;
    if (pInArgs->pDevice->QueryInterface(IID_PPV_ARGS(&asked)) != S_OK)
        return E_INVALIDARG;
    Held<ID3D11Device> device(asked);
    // Zeroed, so the record shows a zero LUID when the adapter cannot be queried. The adapter is
    // recorded, not compared with the one offered at assignment.
    DXGI_ADAPTER_DESC1 desc{};
    IDXGIAdapter* adapter = nullptr;
    if (pInArgs->pDevice->GetAdapter(&adapter) == S_OK) {
        const Held<IDXGIAdapter> held(adapter);
        IDXGIAdapter1* adapter1 = nullptr;
        if (adapter->QueryInterface(IID_PPV_ARGS(&adapter1)) == S_OK) {
            adapter1->GetDesc1(&desc);
            adapter1->Release();
        }
    }
    SwapChains& s = state();
    std::lock_guard guard(s.lock);
    // Checked under the lock after the queries; a refusal here releases the new device reference
    // and counts nothing.
    if (chain.record.unassigned)
        return DXGI_ERROR_ACCESS_LOST;
    ++chain.record.deviceSets;
    chain.record.deviceAdapter = desc.AdapterLuid;
    chain.device = std::move(device);
    return S_OK;
}

// Gives back the previous frame, then takes one step off the script. With the script frame, pause,
// frame, three calls return S_OK with frame number 1, E_PENDING, and S_OK with frame number 2.
HRESULT IddCxSwapChainReleaseAndAcquireBuffer(IDDCX_SWAPCHAIN SwapChainObject,
                                              IDARG_OUT_RELEASEANDACQUIREBUFFER* pOutArgs)
{
    if (const std::optional<HRESULT> result =
            compat::injectedResult("IddCxSwapChainReleaseAndAcquireBuffer"))
        return *result;
    if (SwapChainObject == nullptr || pOutArgs == nullptr)
        return E_INVALIDARG;
    Chain& chain = chainOf(SwapChainObject);
    SwapChains& s = state();
    std::lock_guard guard(s.lock);
    // Recorded ahead of the refusals below, so a test can check the calling thread and its
    // priority even on a lost chain.
    chain.record.caller = std::this_thread::get_id();
    chain.record.callerPriority = GetThreadPriority(GetCurrentThread());
    if (chain.record.unassigned)
        return DXGI_ERROR_ACCESS_LOST;
    if (chain.device.get() == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // The release holds even when no new frame follows: after E_PENDING, a call about the frame
    // gets DXGI_ERROR_INVALID_CALL.
    chain.acquired.reset();
    chain.hasFrame = false;
    Desk& desk = s.desks[chain.instanceId];
    if (desk.script.empty())
        return E_PENDING;
    ScriptedStep next = std::move(desk.script.front());
    desk.script.pop_front();
    // Several signals on an auto-reset event merge into one. Three steps written before the driver
    // waits wake it once, so each acquire signals again for the rest.
    if (!desk.script.empty())
        SetEvent(chain.newFrame);
    switch (next.step.kind) {
    case sim::DesktopStep::Kind::Pause:
        return E_PENDING;
    case sim::DesktopStep::Kind::Failure:
        // The step is already off the script, so a scripted failure is returned once.
        return next.step.failure;
    case sim::DesktopStep::Kind::Frame:
        break;
    }
    // The surface is missing if the step was written without a device or if an unassign dropped
    // it.
    if (next.surface.get() == nullptr)
        next.surface = makeSurface(chain.device.get(), next.step);
    if (next.surface.get() == nullptr)
        return E_OUTOFMEMORY;
    chain.acquired = std::move(next.surface);
    chain.acquiredRects = std::move(next.step.dirtyRects);
    chain.hasFrame = true;
    ++chain.record.framesAcquired;
    IDDCX_METADATA& meta = pOutArgs->MetaData;
    meta = {};
    meta.Size = sizeof(IDDCX_METADATA);
    meta.PresentationFrameNumber = ++chain.frameNumber;
    meta.DirtyRectCount = UINT(chain.acquiredRects.size());
    meta.MoveRegionCount = next.step.moveRegions;
    meta.HwProtectedSurface = next.step.protectedSurface ? TRUE : FALSE;
    meta.PresentDisplayQPCTime = UINT64(compat::simulatedNow() / 100);
    // Lent without an added reference: it stays valid until the next acquire, the handle's
    // deletion or a reset.
    meta.pSurface = chain.acquired.get();
    return S_OK;
}

HRESULT IddCxSwapChainGetDirtyRects(IDDCX_SWAPCHAIN SwapChainObject,
                                    const IDARG_IN_GETDIRTYRECTS* pInArgs,
                                    IDARG_OUT_GETDIRTYRECTS* pOutArgs)
{
    if (const std::optional<HRESULT> result =
            compat::injectedResult("IddCxSwapChainGetDirtyRects"))
        return *result;
    if (SwapChainObject == nullptr || pInArgs == nullptr || pOutArgs == nullptr
        || (pInArgs->DirtyRectInCount != 0 && pInArgs->pDirtyRects == nullptr))
        return E_INVALIDARG;
    Chain& chain = chainOf(SwapChainObject);
    std::lock_guard guard(state().lock);
    if (const HRESULT refused = frameCallState(chain); refused != S_OK)
        return refused;
    chain.record.dirtyRectCapacity = pInArgs->DirtyRectInCount;
    // Copies what fits but reports the full count: with three rectangles and room for two, two are
    // copied and the count is 3. A null buffer is accepted with a capacity of zero.
    const size_t copied = std::min<size_t>(pInArgs->DirtyRectInCount, chain.acquiredRects.size());
    std::copy_n(chain.acquiredRects.begin(), copied, pInArgs->pDirtyRects);
    pOutArgs->DirtyRectOutCount = UINT(chain.acquiredRects.size());
    return S_OK;
}

HRESULT IddCxSwapChainFinishedProcessingFrame(IDDCX_SWAPCHAIN SwapChainObject)
{
    if (const std::optional<HRESULT> result =
            compat::injectedResult("IddCxSwapChainFinishedProcessingFrame"))
        return *result;
    if (SwapChainObject == nullptr)
        return E_INVALIDARG;
    Chain& chain = chainOf(SwapChainObject);
    std::lock_guard guard(state().lock);
    if (const HRESULT refused = frameCallState(chain); refused != S_OK)
        return refused;
    // The frame stays acquired, so its rectangles can still be read and a second call counts
    // again.
    ++chain.record.framesFinished;
    return S_OK;
}

namespace sim {

// Move regions and the protected flag keep their defaults; a test sets them on the returned step.
DesktopStep desktopFrame(UINT width, UINT height, uint8_t fill, std::vector<RECT> dirtyRects)
{
    DesktopStep step;
    step.width = width;
    step.height = height;
    step.fill = fill;
    step.dirtyRects = std::move(dirtyRects);
    return step;
}

DesktopStep desktopPause()
{
    DesktopStep step;
    step.kind = DesktopStep::Kind::Pause;
    return step;
}

DesktopStep desktopFailure(HRESULT result)
{
    DesktopStep step;
    step.kind = DesktopStep::Kind::Failure;
    step.failure = result;
    return step;
}

void writeDesktop(std::u16string_view instanceId, DesktopStep step)
{
    SwapChains& s = state();
    std::lock_guard guard(s.lock);
    // Creates the desk if needed, so steps can be written before the device has any swap-chain.
    Desk& desk = s.desks[std::u16string(instanceId)];
    ScriptedStep scripted{std::move(step), {}};
    // Made now when the device is known, so that acquiring costs the swap-chain's caller
    // nothing.
    if (desk.current != nullptr)
        scripted.surface = makeSurface(desk.current->device.get(), scripted.step);
    desk.script.push_back(std::move(scripted));
    // The event is null once the driver has deleted the handle of a chain that is still current.
    if (desk.current != nullptr && desk.current->newFrame != nullptr)
        SetEvent(desk.current->newFrame);
}

size_t desktopStepsLeft(std::u16string_view instanceId)
{
    SwapChains& s = state();
    std::lock_guard guard(s.lock);
    // Uses find so that asking about an unknown device does not create a desk.
    const auto desk = s.desks.find(instanceId);
    return desk != s.desks.end() ? desk->second.script.size() : 0;
}

// Takes effect at the next assignment; a chain already handed out keeps the adapter it was given.
void setRenderAdapter(LUID luid)
{
    SwapChains& s = state();
    std::lock_guard guard(s.lock);
    s.renderAdapter = luid;
}

// Lasts until resetSwapChains.
void holdSwapChains()
{
    SwapChains& s = state();
    std::lock_guard guard(s.lock);
    s.held = true;
}

NTSTATUS assignSwapChain(std::u16string_view instanceId)
{
    // Captures nothing, as the step is passed as a plain function pointer; the monitor is picked
    // on the system's thread, right before the assignment.
    return onSystemThread(instanceId, [](compat::Device& device) {
        compat::MonitorObject* monitor = newestLiveMonitor(device);
        return monitor != nullptr ? assign(device, monitor->monitorHandle())
                                  : NTSTATUS(STATUS_INVALID_DEVICE_STATE);
    });
}

NTSTATUS unassignSwapChain(std::u16string_view instanceId)
{
    return onSystemThread(instanceId, &unassign);
}

// Returns copies, oldest first, including chains already unassigned or handed back.
std::vector<SwapChainRecord> swapChainsOf(std::u16string_view instanceId)
{
    SwapChains& s = state();
    std::lock_guard guard(s.lock);
    std::vector<SwapChainRecord> records;
    if (const auto desk = s.desks.find(instanceId); desk != s.desks.end())
        for (const std::shared_ptr<Chain>& chain : desk->second.chains)
            records.push_back(chain->record);
    return records;
}

std::vector<HardwareCursorSetup> hardwareCursorSetups()
{
    SwapChains& s = state();
    std::lock_guard guard(s.lock);
    return s.cursorSetups;
}

void resetSwapChains()
{
    SwapChains& s = state();
    std::map<std::u16string, Desk, std::less<>> old;
    {
        std::lock_guard guard(s.lock);
        // Swapped out so that the COM releases below run without the lock. The loop then touches
        // the chains unguarded, so no driver thread may still be using them.
        old.swap(s.desks);
        s.cursorSetups.clear();
        s.renderAdapter = kDefaultRenderAdapter;
        s.held = false;
    }
    // What a driver never handed back goes with the desk.
    for (auto& [id, desk] : old)
        for (const std::shared_ptr<Chain>& chain : desk.chains) {
            chain->acquired.reset();
            chain->device.reset();
            if (chain->newFrame != nullptr)
                CloseHandle(std::exchange(chain->newFrame, nullptr));
        }
}

} // namespace sim
