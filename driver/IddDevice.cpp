/*
 * Runs the life of one virtual monitor: it starts the adapter, creates the monitor on request,
 * answers mode queries and passes the swap-chain to the frame loop. Plug-in, mode update, unplug
 * and handle close run one at a time under `operationLock`; `stateLock` guards the shared fields
 * and is taken inside it for short stretches. IddCx calls are made without `stateLock`, because
 * the system can call back into methods that take it. The handle that plugged the monitor in owns
 * it until it unplugs or closes. The adapter has to be there before a plug-in can succeed.
 */
#include "IddDevice.h"

#include "AdapterTies.h"
#include "DeviceContext.h"
#include "DeviceTable.h"
#include "EventLog.h"
#include "SlimLockGuard.h"

#include "base/WideString.h"

#include <ntstatus.h>

#include <utility>

namespace Vonari {

namespace {

// 3840 x 2160 at 120 Hz.
constexpr UINT64 kMaxPipelineRate = 995'328'000;
static_assert(kMaxPipelineRate == 3840ull * 2160 * 120);
// The system's values for a wired link of no named kind and for no gamma support.
static_assert(IDDCX_TRANSMISSION_TYPE_WIRED_OTHER == 3);
static_assert(IDDCX_FEATURE_IMPLEMENTATION_NONE == 1);

constexpr uint32_t kStatusReplyReserved = 2;

// The hardware cursor the system draws for us: colour XOR cursors emulated, alpha cursors, up
// to 256 x 256.
constexpr UINT kMaxCursorSize = 256;

// {1E8B6C2F-94A7-4D05-B311-6A0C5FD82749}: the same container for every one of our monitors.
constexpr GUID kMonitorContainerId = {
    0x1E8B6C2F, 0x94A7, 0x4D05, {0xB3, 0x11, 0x6A, 0x0C, 0x5F, 0xD8, 0x27, 0x49}};

// The system lets go of the monitor, unassigning its swap-chain on the way; from then on its
// callbacks lead to no device.
void departAndUntie(IDDCX_MONITOR departing)
{
    // Departure comes before the untying, because the unassign callback it sets off must still
    // find this device to stop the worker.
    IddCxMonitorDeparture(departing);
    setIddDeviceOf(departing, nullptr);
}

} // namespace

// The table may have no room and give `kNoSlot`; `createMonitor` then sends no EDID.
IddDevice::IddDevice(WDFDEVICE device)
    : device(device)
    , slot(DeviceTable::process().enter(this))
    , frames(device)
{
    InitializeSRWLock(&stateLock);
    InitializeSRWLock(&operationLock);
}

void IddDevice::teardown()
{
    loop.stop();
    if (cursorEvent != nullptr)
        CloseHandle(std::exchange(cursorEvent, nullptr));
    // Out of the table before the channel goes: a monitor description no longer leads here.
    DeviceTable::process().leave(slot);
    loop.stop();
    // The worker publishes into this channel, so it may go only after `stop` has joined the
    // worker.
    frames.teardown();
    IDDCX_ADAPTER lastAdapter;
    IDDCX_MONITOR lastMonitor;
    {
        // The handles are moved to locals under the lock, and the ties are cut after it is
        // released.
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Exclusive);
        lastAdapter = std::exchange(adapter, nullptr);
        lastMonitor = std::exchange(monitor, nullptr);
        owner = nullptr;
    }
    setIddDeviceOf(lastAdapter, nullptr);
    setIddDeviceOf(lastMonitor, nullptr);
}

NTSTATUS IddDevice::assignSwapChain(IDDCX_SWAPCHAIN swapChain, HANDLE newFrame, LUID renderLuid)
{
    IDDCX_MONITOR current;
    {
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Shared);
        current = monitor;
    }
    if (current != nullptr) {
        // An auto-reset event, made at the first assignment and used again for later ones.
        if (cursorEvent == nullptr)
            cursorEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        IDARG_IN_SETUP_HWCURSOR cursor{};
        cursor.CursorInfo.Size = sizeof(cursor.CursorInfo);
        cursor.CursorInfo.ColorXorCursorSupport = IDDCX_XOR_CURSOR_SUPPORT_EMULATION;
        cursor.CursorInfo.AlphaCursorSupport = TRUE;
        cursor.CursorInfo.MaxX = kMaxCursorSize;
        cursor.CursorInfo.MaxY = kMaxCursorSize;
        cursor.hNewCursorDataAvailable = cursorEvent;
        const NTSTATUS status = IddCxMonitorSetupHardwareCursor(current, &cursor);
        // A failed cursor setup does not keep the frames from starting, and the flag keeps repeats
        // on later assignments out of the log.
        if (!NT_SUCCESS(status) && !cursorFailureLogged) {
            cursorFailureLogged = true;
            logError("IddCxMonitorSetupHardwareCursor", status);
        }
    }
    return loop.start(swapChain, renderLuid, newFrame, frames);
}

// Must not take `operationLock`: `departMonitor` runs with it held while the system unassigns the
// swap-chain, and waiting for it here would block both.
void IddDevice::unassignSwapChain()
{
    logInfo("teardown: unassigning swap-chain");
    loop.stop();
    logInfo("teardown: swap-chain stopped");
}

bool IddDevice::hasAdapter() const
{
    SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Shared);
    return adapter != nullptr;
}

// Starts the adapter and returns without waiting for it to be ready; the outcome arrives through
// `adapterInitFinished`. A call while an adapter is held does nothing.
NTSTATUS IddDevice::initAdapter()
{
    if (hasAdapter())
        return STATUS_SUCCESS;

    IDDCX_ENDPOINT_VERSION version{};
    version.Size = sizeof(version);
    version.MajorVer = 1;
    version.MinorVer = 0;
    version.Build = 0;
    version.SKU = 0;

    IDDCX_ADAPTER_CAPS caps{};
    caps.Size = sizeof(caps);
    caps.Flags = IDDCX_ADAPTER_FLAGS_USE_SMALLEST_MODE;
    caps.MaxDisplayPipelineRate = kMaxPipelineRate;
    caps.MaxMonitorsSupported = 1;
    caps.EndPointDiagnostics.Size = sizeof(caps.EndPointDiagnostics);
    caps.EndPointDiagnostics.TransmissionType = IDDCX_TRANSMISSION_TYPE_WIRED_OTHER;
    caps.EndPointDiagnostics.pEndPointFriendlyName = W("Brevane Link");
    caps.EndPointDiagnostics.pEndPointModelName = W("Brevane Link Display");
    caps.EndPointDiagnostics.pEndPointManufacturerName = W("Brevane Computer Co.");
    // One version structure serves as both hardware and firmware version; like `caps`, it lives on
    // the stack and has to last until the init call returns.
    caps.EndPointDiagnostics.pHardwareVersion = &version;
    caps.EndPointDiagnostics.pFirmwareVersion = &version;
    caps.EndPointDiagnostics.GammaSupport = IDDCX_FEATURE_IMPLEMENTATION_NONE;

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceContext);

    IDARG_IN_ADAPTER_INIT in{};
    in.WdfDevice = device;
    in.pCaps = &caps;
    in.ObjectAttributes = &attributes;
    IDARG_OUT_ADAPTER_INIT out{};
    AdapterTies& ties = AdapterTies::process();
    // Announced before the call, as the finish can arrive on another thread before `out` has been
    // read. A call that fails takes the announcement back.
    ties.beginInit();
    const NTSTATUS status = IddCxAdapterInitAsync(&in, &out);
    if (!NT_SUCCESS(status)) {
        ties.abandonInit();
        logError("IddCxAdapterInitAsync(&in,&out)", status);
        return status;
    }
    {
        // Stored before `tie`: an early failure handed over below clears `adapter` again, whereas
        // storing it afterwards would bring the failed handle back.
        SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Exclusive);
        adapter = out.AdapterObject;
    }
    // The finish may have come already, before the adapter led here; a later one finds the
    // adapter kept above.
    if (const std::optional<NTSTATUS> finished = ties.tie(out.AdapterObject, this))
        adapterInitFinished(out.AdapterObject, *finished);
    return STATUS_SUCCESS;
}

// Reached with the result of the init, also from `initAdapter` when that came early. A failure
// shows afterwards as a null `adapter`, on which `createMonitor` answers
// `STATUS_DEVICE_NOT_READY`.
NTSTATUS IddDevice::adapterInitFinished(IDDCX_ADAPTER initialised, NTSTATUS status)
{
    {
        SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Exclusive);
        adapter = NT_SUCCESS(status) ? initialised : nullptr;
    }
    // A failed adapter is forgotten, and leads here no more.
    if (!NT_SUCCESS(status))
        setIddDeviceOf(initialised, nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS IddDevice::commitModes(const IDARG_IN_COMMITMODES& committed)
{
    SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Exclusive);
    // Cleared first, so a commit without an active path for our monitor leaves 0 x 0. If 1920 x
    // 1080 was committed and the path then goes inactive, `fillStatus` goes back to the preferred
    // mode.
    committedWidth = 0;
    committedHeight = 0;
    if (monitor == nullptr)
        return STATUS_SUCCESS;
    for (UINT i = 0; i < committed.PathCount; ++i) {
        const IDDCX_PATH& path = committed.pPaths[i];
        if (path.MonitorObject == monitor && (path.Flags & IDDCX_PATH_FLAGS_ACTIVE) != 0) {
            committedWidth = path.TargetVideoSignalInfo.activeSize.cx;
            committedHeight = path.TargetVideoSignalInfo.activeSize.cy;
            break;
        }
    }
    return STATUS_SUCCESS;
}

void IddDevice::onHandleClosed(WDFFILEOBJECT file)
{
    logInfo("teardown: owning handle closed");
    SlimLockGuard operation(operationLock, SlimLockGuard::Mode::Exclusive);
    // Done for whichever handle closes, since a subscriber need not be the monitor's owner.
    frames.unsubscribe(file);
    bool owns;
    {
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Shared);
        // `operationLock` is still held, so no plug-in can change the owner between this check and
        // `departMonitor`.
        owns = monitor != nullptr && owner == file;
    }
    if (!owns)
        return;
    departMonitor();
    logInfo("teardown: complete");
}

// Takes `stateLock` itself, and slim locks are not recursive, so callers must have let go of it.
// Without a monitor only the version and the reserved field are set; the rest stays zero.
void IddDevice::fillStatus(IddStatusReply& reply) const
{
    reply = {};
    reply.version = IDD_PROTOCOL_VERSION;
    reply.reserved = kStatusReplyReserved;
    SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Shared);
    if (monitor == nullptr)
        return;
    reply.monitorPresent = 1;
    if (committedWidth != 0) {
        reply.width = committedWidth;
        reply.height = committedHeight;
    } else if (modes.count() != 0) {
        const ModeEntry& preferred = modes.entry(modes.preferredIndex());
        reply.width = preferred.width;
        reply.height = preferred.height;
    }
    reply.targetId = targetId;
    reply.adapterLuidLow = adapterLuid.LowPart;
    reply.adapterLuidHigh = adapterLuid.HighPart;
}

NTSTATUS IddDevice::onPlugIn(WDFFILEOBJECT caller, const ModeSetRequest& request,
                             IddStatusReply& reply)
{
    SlimLockGuard operation(operationLock, SlimLockGuard::Mode::Exclusive);
    NTSTATUS status;
    bool hasMonitor;
    {
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Exclusive);
        hasMonitor = monitor != nullptr;
        // Another handle's plug-in is refused before `assign`, so it cannot alter the owner's
        // modes. The owner may plug in again: the monitor stays and just gets the new list through
        // `updateModes`.
        status = hasMonitor && owner != caller ? STATUS_DEVICE_BUSY : modes.assign(request);
    }
    if (NT_SUCCESS(status))
        status = hasMonitor ? updateModes() : createMonitor(caller);
    fillStatus(reply);
    return status;
}

NTSTATUS IddDevice::onUpdateModes(WDFFILEOBJECT caller, const ModeSetRequest& request,
                                  IddStatusReply& reply)
{
    SlimLockGuard operation(operationLock, SlimLockGuard::Mode::Exclusive);
    NTSTATUS status;
    {
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Exclusive);
        // Unlike a plug-in, this never creates a monitor, and the modes are replaced only once
        // both checks have passed.
        if (monitor == nullptr)
            status = STATUS_DEVICE_NOT_READY;
        else if (owner != caller)
            status = STATUS_ACCESS_DENIED;
        else
            status = modes.assign(request);
    }
    if (NT_SUCCESS(status))
        status = updateModes();
    fillStatus(reply);
    return status;
}

NTSTATUS IddDevice::onUnplug(WDFFILEOBJECT caller, IddStatusReply& reply)
{
    SlimLockGuard operation(operationLock, SlimLockGuard::Mode::Exclusive);
    bool hasMonitor;
    bool owns;
    {
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Shared);
        hasMonitor = monitor != nullptr;
        owns = owner == caller;
    }
    // With no monitor there is nothing to remove, so an unplug sent twice still succeeds.
    NTSTATUS status = STATUS_SUCCESS;
    if (hasMonitor && owns)
        departMonitor();
    else if (hasMonitor)
        status = STATUS_ACCESS_DENIED;
    fillStatus(reply);
    return status;
}

// Needs `operationLock` held by the caller, with the modes already assigned, because the EDID is
// built from them.
NTSTATUS IddDevice::createMonitor(WDFFILEOBJECT caller)
{
    IDDCX_ADAPTER parent;
    {
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Shared);
        if (adapter == nullptr)
            return STATUS_DEVICE_NOT_READY;
        if (monitor != nullptr)
            return STATUS_SUCCESS;
        parent = adapter;
    }

    IDDCX_MONITOR_INFO info{};
    info.Size = sizeof(info);
    info.MonitorType = DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL;
    info.ConnectorIndex = 0;
    info.MonitorContainerId = kMonitorContainerId;
    info.MonitorDescription.Size = sizeof(info.MonitorDescription);
    info.MonitorDescription.Type = IDDCX_MONITOR_DESCRIPTION_TYPE_EDID;
    // A device without a table slot has no EDID the system could trace back to it: the system
    // then asks for default modes.
    Edid description{};
    if (slot != DeviceTable::kNoSlot) {
        {
            SlimLockGuard state(stateLock, SlimLockGuard::Mode::Exclusive);
            edid = buildEdid(modes, slot);
            // A copy on the stack, because the system reads it through `pData` after the lock is
            // released, when the member is no longer guarded.
            description = edid;
        }
        info.MonitorDescription.DataSize = UINT(description.size());
        info.MonitorDescription.pData = description.data();
    }

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceContext);
    IDARG_IN_MONITORCREATE create{};
    create.ObjectAttributes = &attributes;
    create.pMonitorInfo = &info;
    IDARG_OUT_MONITORCREATE created{};
    NTSTATUS status = IddCxMonitorCreate(parent, &create, &created);
    if (!NT_SUCCESS(status)) {
        logError("IddCxMonitorCreate(adapter,&create,&created)", status);
        return status;
    }
    // Tied and stored before the arrival, because the system can call back while the monitor
    // arrives: the callbacks find the device through the tie, and `commitModes` matches paths
    // against `monitor`.
    setIddDeviceOf(created.MonitorObject, this);
    {
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Exclusive);
        monitor = created.MonitorObject;
        owner = caller;
    }

    IDARG_OUT_MONITORARRIVAL arrival{};
    status = IddCxMonitorArrival(created.MonitorObject, &arrival);
    if (!NT_SUCCESS(status)) {
        logError("IddCxMonitorArrival", status);
        {
            // The fields are emptied first, so nothing picks up the monitor while it departs, and
            // the lock is free again for callbacks from the departure.
            SlimLockGuard state(stateLock, SlimLockGuard::Mode::Exclusive);
            monitor = nullptr;
            owner = nullptr;
        }
        departAndUntie(created.MonitorObject);
        return status;
    }
    // The adapter LUID and target id are known only from the arrival; until here a status reply
    // shows the monitor without them.
    SlimLockGuard state(stateLock, SlimLockGuard::Mode::Exclusive);
    adapterLuid = arrival.OsAdapterLuid;
    targetId = arrival.OsTargetId;
    return STATUS_SUCCESS;
}

NTSTATUS IddDevice::updateModes()
{
    IDDCX_TARGET_MODE targets[kIddMaxModes];
    IDARG_IN_UPDATEMODES update{};
    update.Reason = IDDCX_UPDATE_REASON_OTHER;
    update.pTargetModes = targets;
    IDDCX_MONITOR current;
    {
        // The handle and the list are taken under one lock, so they belong together; the system
        // then reads the local array after the lock is gone.
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Shared);
        current = monitor;
        update.TargetModeCount = modes.toTargetModes(targets, kIddMaxModes);
    }
    if (current == nullptr)
        return STATUS_DEVICE_NOT_READY;
    return IddCxMonitorUpdateModes(current, &update);
}

void IddDevice::departMonitor()
{
    IDDCX_MONITOR departing;
    {
        SlimLockGuard state(stateLock, SlimLockGuard::Mode::Exclusive);
        // Taking the handle out makes a second call return early, and callbacks during the
        // departure already see no monitor. The mode list stays until the next `assign`.
        departing = std::exchange(monitor, nullptr);
        owner = nullptr;
        adapterLuid = {};
        targetId = 0;
        committedWidth = 0;
        committedHeight = 0;
    }
    if (departing == nullptr)
        return;
    logInfo("teardown: calling IddCxMonitorDeparture");
    departAndUntie(departing);
    logInfo("teardown: monitor departed");
}

NTSTATUS IddDevice::monitorModes(IDDCX_MONITOR_MODE* buffer, UINT capacity, UINT& count,
                                 UINT& preferredIndex) const
{
    SlimLockGuard state(stateLock, SlimLockGuard::Mode::Shared);
    // An empty list is an error here, as there is no preferred index to give; `count` and
    // `preferredIndex` are then left untouched.
    if (modes.count() == 0)
        return STATUS_INVALID_DEVICE_STATE;
    count = modes.toMonitorModes(buffer, capacity);
    preferredIndex = modes.preferredIndex();
    return STATUS_SUCCESS;
}

// Has no error for an empty list, unlike `monitorModes`: the caller has only the returned count to
// go by.
UINT IddDevice::targetModes(IDDCX_TARGET_MODE* buffer, UINT capacity) const
{
    SlimLockGuard state(stateLock, SlimLockGuard::Mode::Shared);
    return modes.toTargetModes(buffer, capacity);
}

} // namespace Vonari
