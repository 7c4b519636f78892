#include "IddDevice.h"

#include "DeviceContext.h"
#include "DeviceTable.h"
#include "EventLog.h"
#include "SlimLockGuard.h"

#include "base/WideString.h"

#include <ntstatus.h>

namespace Vonari {

namespace {

// 3840 x 2160 at 120 Hz.
constexpr UINT64 kMaxPipelineRate = 995'328'000;
static_assert(kMaxPipelineRate == 3840ull * 2160 * 120);
// The system's values for a wired link of no named kind and for no gamma support.
static_assert(IDDCX_TRANSMISSION_TYPE_WIRED_OTHER == 3);
static_assert(IDDCX_FEATURE_IMPLEMENTATION_NONE == 1);

constexpr uint32_t kStatusReplyReserved = 2;

} // namespace

IddDevice::IddDevice(WDFDEVICE device)
    : device(device)
    , slot(DeviceTable::process().enter(this))
    , frames(device)
{
    InitializeSRWLock(&stateLock);
    InitializeSRWLock(&operationLock);
}

IddDevice::~IddDevice()
{
    DeviceTable::process().leave(slot);
}

bool IddDevice::hasAdapter() const
{
    SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Shared);
    return adapter != nullptr;
}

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
    const NTSTATUS status = IddCxAdapterInitAsync(&in, &out);
    if (!NT_SUCCESS(status)) {
        logError("IddCxAdapterInitAsync(&in,&out)", status);
        return status;
    }
    WdfObjectGet_DeviceContext(out.AdapterObject)->device = this;
    SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Exclusive);
    adapter = out.AdapterObject;
    return STATUS_SUCCESS;
}

NTSTATUS IddDevice::adapterInitFinished(IDDCX_ADAPTER initialised, NTSTATUS status)
{
    SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Exclusive);
    adapter = NT_SUCCESS(status) ? initialised : nullptr;
    return STATUS_SUCCESS;
}

NTSTATUS IddDevice::commitModes(const IDARG_IN_COMMITMODES& committed)
{
    SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Exclusive);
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
    frames.unsubscribe(file);
    SlimLockGuard operation(operationLock, SlimLockGuard::Mode::Exclusive);
    SlimLockGuard state(stateLock, SlimLockGuard::Mode::Exclusive);
    if (owner == file)
        owner = nullptr;
}

IddStatusReply IddDevice::statusReply() const
{
    IddStatusReply reply{};
    reply.version = IDD_PROTOCOL_VERSION;
    reply.reserved = kStatusReplyReserved;
    SlimLockGuard guard(stateLock, SlimLockGuard::Mode::Shared);
    if (monitor == nullptr)
        return reply;
    reply.monitorPresent = 1;
    reply.width = committedWidth;
    reply.height = committedHeight;
    reply.targetId = targetId;
    reply.adapterLuidLow = adapterLuid.LowPart;
    reply.adapterLuidHigh = adapterLuid.HighPart;
    return reply;
}

// No monitor is made yet: its handlers come with the monitor, and until then every monitor
// request fails.
NTSTATUS IddDevice::plugIn(WDFFILEOBJECT, const ModeSetRequest&, IddStatusReply& reply)
{
    reply = statusReply();
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS IddDevice::updateModes(WDFFILEOBJECT, const ModeSetRequest&, IddStatusReply& reply)
{
    reply = statusReply();
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS IddDevice::unplug(WDFFILEOBJECT, IddStatusReply& reply)
{
    reply = statusReply();
    return STATUS_NOT_IMPLEMENTED;
}

} // namespace Vonari
