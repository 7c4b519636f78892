// The system's side of the hosted driver: starting and removing its devices, and the handles a
// program opens on their interfaces.

#include "DeviceNodes.h"
#include "Failures.h"
#include "FrameworkObjects.h"
#include "HandleTable.h"
#include "HostedDevices.h"
#include "InterfaceFiles.h"
#include "SystemCallThread.h"
#include "Utf.h"

#include <handleapi.h>
#include <ioapiset.h>
#include <ntstatus.h>
#include <synchapi.h>
#include <winbase.h>
#include <sim/DeviceTree.h>
#include <sim/DriverHost.h>
#include <sim/Monitors.h>
#include <sim/SwapChains.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

// What the driver and the machine share in this process, reached through host(). The lock guards
// each field here and is not recursive. The driver's own functions are called with it released,
// since they come back through calls such as WdfDriverCreate that take it again.
struct Host
{
    std::mutex lock;
    // The driver's entry has run once with success in this process; resets leave it so.
    bool driverEntered = false;
    // Set by WdfDriverCreate while the driver's entry runs. Like driverEntered it outlasts
    // resetDriverHost, because the entry isn't run again to set it.
    PFN_WDF_DRIVER_DEVICE_ADD deviceAdd = nullptr;
    // Counts up with each startDevice, whether or not the start succeeds, and goes back to 0 on a
    // reset.
    unsigned nextInstance = 0;
    // Devices in the order they were added. One enters after the driver's add callback has
    // succeeded and leaves before it is cleaned up, so a lookup does not find a device that retire
    // has begun on.
    std::vector<std::shared_ptr<compat::Device>> devices;
    // The status the driver's adapter-init-finished callback is given; a test can make it a
    // failure.
    NTSTATUS adapterInitStatus = STATUS_SUCCESS;
    // By the service of the package that installs the driver.
    std::map<std::u16string, PDRIVER_INITIALIZE> packageDrivers;
    // Empty when nobody wants to see replies.
    std::function<void(DWORD, std::span<std::byte>)> replyHook;
};

// Overlapped requests between their sending and their completion.
struct Outstanding
{
    std::mutex lock;
    // Keyed by address, because a completion arrives with a bare reference to the request. The
    // shared pointer is what keeps an overlapped request alive once DeviceIoControl has returned.
    std::map<const compat::RequestObject*, std::shared_ptr<compat::RequestObject>> requests;
};

Outstanding& outstanding()
{
    static Outstanding state;
    return state;
}

Host& host()
{
    static Host state;
    return state;
}

// The driver's handle; nothing reads it.
struct DriverObject
{
} driverObject;

// Called with the host's lock held.
auto findDevice(Host& h, std::u16string_view instanceId)
{
    // Ids match whatever their letter case. The iterator is good only while the caller goes on
    // holding the lock.
    return std::ranges::find_if(h.devices, [&](const auto& d) {
        return compat::sameFoldedCase(d->instanceId(), instanceId);
    });
}

// The shared pointer keeps the device usable after the lock is released, even if another thread
// removes it meanwhile. Null when no started device has the id.
std::shared_ptr<compat::Device> deviceOf(std::u16string_view instanceId)
{
    Host& h = host();
    std::lock_guard guard(h.lock);
    const auto found = findDevice(h, instanceId);
    return found == h.devices.end() ? nullptr : *found;
}

// Finds and unlists the device under one hold of the lock, so of two threads removing the same id
// only one gets it and cleans it up; the other gets null.
std::shared_ptr<compat::Device> takeDevice(std::u16string_view instanceId)
{
    Host& h = host();
    std::lock_guard guard(h.lock);
    const auto found = findDevice(h, instanceId);
    if (found == h.devices.end())
        return nullptr;
    // Moved out before the erase, which ends the list's element.
    std::shared_ptr<compat::Device> device = std::move(*found);
    h.devices.erase(found);
    return device;
}

// A root-enumerated display device of the driver's, present or left behind as a phantom, and
// with the problem given (CM_PROB_*), if any.
void putNode(const std::u16string& instanceId, bool present, ULONG problem = 0)
{
    sim::Device node;
    node.instanceId = instanceId;
    node.deviceClass = u"Display";
    node.enumerator = u"ROOT";
    node.hardwareIds = {u"Root\\VonariIdd"};
    node.service = u"VonariIdd";
    node.present = present;
    // Zero stands for no problem, so the flag and the code can't disagree.
    node.hasProblem = problem != 0;
    node.problem = problem;
    compat::putHostedDevice(std::move(node));
}

// Cleans the device and its files up; its node stays as a phantom with its interface.
void retire(const std::shared_ptr<compat::Device>& device)
{
    // Runs with the device already off the host's list and the lock free, and before the node is
    // marked absent.
    device->remove();
    putNode(device->instanceId(), false);
}

NTSTATUS finishD0(compat::Device& device)
{
    // The callback is optional; a driver without one counts as having powered up. The second
    // argument is the state the device comes from, so each entry looks like one from D3.
    const PFN_WDF_DEVICE_D0_ENTRY d0Entry = device.powerCallbacks().EvtDeviceD0Entry;
    return d0Entry != nullptr ? d0Entry(compat::handleOf<WDFDEVICE>(&device), WdfPowerDeviceD3)
                              : STATUS_SUCCESS;
}

// The Win32 error DeviceIoControl reports for a status, as the system maps it.
struct StatusError
{
    NTSTATUS status;
    DWORD error;
};
constexpr StatusError kStatusErrors[] = {
    {STATUS_DEVICE_BUSY, ERROR_BUSY},
    {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
    {STATUS_INFO_LENGTH_MISMATCH, ERROR_BAD_LENGTH},
    {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
    {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
    {STATUS_REVISION_MISMATCH, ERROR_REVISION_MISMATCH},
    {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
    {STATUS_DEVICE_NOT_READY, ERROR_NOT_READY},
    {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
    {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
    {STATUS_INVALID_DEVICE_STATE, ERROR_BAD_COMMAND},
    {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
};

// A status missing from the table becomes ERROR_MR_MID_NOT_FOUND, the system's own answer for one
// it can't map. STATUS_SUCCESS is missing too, so callers must rule success out first.
DWORD win32ErrorOf(NTSTATUS status)
{
    const auto found = std::ranges::find(kStatusErrors, status, &StatusError::status);
    return found != std::end(kStatusErrors) ? found->error : DWORD(ERROR_MR_MID_NOT_FOUND);
}

// Errors carry no information back; successes and warnings do.
bool isError(NTSTATUS status)
{
    // The top two bits are the severity. 0xC0000001 gives 3, an error; 0x80000005 gives 2, a
    // warning, which carries data back although NT_SUCCESS is false for it. The cast keeps the
    // shift from dragging the sign bit along.
    return (ULONG(status) >> 30) == 3;
}

} // namespace

namespace compat {

void finishAdapterInit(Device& device, IDDCX_ADAPTER adapter)
{
    const PFN_IDD_CX_ADAPTER_INIT_FINISHED finished =
        device.classExtension().EvtIddCxAdapterInitFinished;
    // A driver that gave no such callback is simply not told.
    if (finished == nullptr)
        return;
    // Read under the lock and captured by value, so a later setAdapterInitStatus doesn't alter a
    // call already under way.
    NTSTATUS status;
    {
        Host& h = host();
        std::lock_guard guard(h.lock);
        status = h.adapterInitStatus;
    }
    // The call keeps the device, and so its adapter, alive should it come back late.
    std::shared_ptr<Device> kept = device.shared_from_this();
    SystemCallThread::process().run(
        [kept, adapter, finished, status] {
            // Built inside the call, so the arguments live exactly as long as the driver may look
            // at them.
            const IDARG_IN_ADAPTER_INIT_FINISHED args{status};
            finished(adapter, &args);
        },
        sim::driverCallLimit());
}

// Called without the host's lock: the hook may call back into the machine.
void showReply(DWORD ioControlCode, std::span<std::byte> reply)
{
    // Works on a copy, so the hook can replace or clear itself through setIoControlReplyHook while
    // it runs.
    std::function<void(DWORD, std::span<std::byte>)> hook;
    {
        Host& h = host();
        std::lock_guard guard(h.lock);
        hook = h.replyHook;
    }
    if (hook)
        hook(ioControlCode, reply);
}

} // namespace compat

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT, PCUNICODE_STRING, PWDF_OBJECT_ATTRIBUTES,
                         PWDF_DRIVER_CONFIG DriverConfig, WDFDRIVER* Driver)
{
    // An injected failure comes before the checks and before anything is stored.
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("WdfDriverCreate"))
        return *status;
    if (DriverConfig == nullptr || DriverConfig->Size != sizeof(WDF_DRIVER_CONFIG))
        return STATUS_INVALID_PARAMETER;
    {
        Host& h = host();
        std::lock_guard guard(h.lock);
        // This is how addDeviceAt learns what to call; until a driver has got here, adding a
        // device fails with STATUS_INVALID_DEVICE_STATE.
        h.deviceAdd = DriverConfig->EvtDriverDeviceAdd;
    }
    if (Driver != nullptr)
        *Driver = reinterpret_cast<WDFDRIVER>(&driverObject);
    return STATUS_SUCCESS;
}

namespace compat {

// Finds the started device whose interface has this path, in any letter case, and gives back a
// handle on a new file attached to it. Failures set the last error and return
// INVALID_HANDLE_VALUE.
HANDLE openInterfaceFile(const WCHAR* path, DWORD access)
{
    std::shared_ptr<Device> device;
    {
        Host& h = host();
        std::lock_guard guard(h.lock);
        const auto found = std::ranges::find_if(h.devices, [&](const auto& d) {
            return sameFoldedCase(d->interfacePath(), path);
        });
        // A device with an empty interface path must not be opened by an empty path, which would
        // otherwise match it.
        if (found != h.devices.end() && !(*found)->interfacePath().empty())
            device = *found;
    }
    if (device == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<InterfaceFile>(device);
    // The lock has been released since the lookup, so the device has its own say here; a refusal
    // looks to the program like a path that isn't there.
    if (!device->attach(file)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return addHandle(std::move(file), access);
}

} // namespace compat

namespace compat {

// Must be called before the driver sees the request: a completion that finds no entry drops
// nothing, and an entry made after it would stay for good.
void keepUntilCompleted(std::shared_ptr<RequestObject> request)
{
    Outstanding& o = outstanding();
    std::lock_guard guard(o.lock);
    const RequestObject* key = request.get();
    o.requests.emplace(key, std::move(request));
}

// Completes the request, then drops the reference kept for an overlapped one. A synchronous
// request or a sim::Request has no entry here; its owner holds it.
void finishRequest(RequestObject& request, NTSTATUS status, ULONG_PTR information)
{
    request.complete(status, information);
    // Declared before the guard and so destroyed after it, which is what puts the release outside
    // the lock.
    std::shared_ptr<RequestObject> kept;
    Outstanding& o = outstanding();
    std::lock_guard guard(o.lock);
    const auto found = o.requests.find(&request);
    if (found == o.requests.end())
        return;
    // Let go outside the lock: the request may go with it.
    kept = std::move(found->second);
    o.requests.erase(found);
}

} // namespace compat

// Passes one control request to the driver's callback. A synchronous call waits for the completion
// and copies the reply out; an overlapped one returns ERROR_IO_PENDING unless the driver completed
// it within the callback, in which case the result is reported at once.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                            DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                            LPDWORD bytesReturned, LPOVERLAPPED overlapped)
{
    // Without an OVERLAPPED the byte count has nowhere else to go, so bytesReturned is required. A
    // null buffer is fine as long as its size is 0.
    if ((overlapped == nullptr && bytesReturned == nullptr)
        || (inBuffer == nullptr && inBufferSize > 0)
        || (outBuffer == nullptr && outBufferSize > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared first, so the failures below leave a count of 0 rather than the caller's old value.
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    const auto file = compat::objectAs<compat::InterfaceFile>(device, 0);
    if (file == nullptr)
        return FALSE;
    compat::Device& target = file->device();
    const PFN_IDD_CX_DEVICE_IO_CONTROL ioControl =
        target.classExtension().EvtIddCxDeviceIoControl;
    // The framework fails every request to a removed device's queues.
    if (target.removed()) {
        SetLastError(win32ErrorOf(STATUS_INVALID_DEVICE_STATE));
        return FALSE;
    }
    if (ioControl == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const auto request = std::make_shared<compat::RequestObject>(
        file->fileObject(),
        std::span{static_cast<const std::byte*>(inBuffer),
                  size_t(inBuffer != nullptr ? inBufferSize : 0)},
        outBufferSize);
    // All of this must be in place before the driver is called, since it may complete the request
    // inside the callback or from another thread.
    if (overlapped != nullptr) {
        overlapped->InternalHigh = 0;
        // STATUS_PENDING is what GetOverlappedResult takes for unfinished.
        std::atomic_ref(overlapped->Internal).store(ULONG_PTR(STATUS_PENDING));
        // An event still signalled from an earlier request would end a wait too soon.
        if (overlapped->hEvent != nullptr)
            ResetEvent(overlapped->hEvent);
        request->setOverlapped(outBuffer, overlapped, ioControlCode);
        compat::keepUntilCompleted(request);
    }
    // The output size comes before the input size in this callback, the reverse of the order in
    // DeviceIoControl.
    ioControl(compat::handleOf<WDFDEVICE>(&target), compat::handleOf<WDFREQUEST>(request.get()),
              outBufferSize, inBufferSize, ULONG(ioControlCode));
    if (overlapped != nullptr && !request->completed()) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    // For a synchronous call this blocks until the driver completes the request, from whatever
    // thread. An overlapped one that gets here is complete already.
    request->waitCompleted();
    const NTSTATUS status = request->status();
    if (!isError(status)) {
        // The driver's count is cut to the caller's buffer: 64 bytes reported into a buffer of 16
        // copies and returns 16.
        const size_t copied = std::min<size_t>(request->information(), outBufferSize);
        // The count check keeps memcpy off a null output buffer. An overlapped request was given
        // the caller's buffer in setOverlapped, so nothing is copied for it here.
        if (copied > 0 && overlapped == nullptr)
            std::memcpy(outBuffer, request->systemBuffer().data(), copied);
        if (bytesReturned != nullptr)
            *bytesReturned = DWORD(copied);
        // The hook gets the caller's own buffer after the copy, so what it writes there is what
        // the program reads; the byte count stays as it was.
        if (overlapped == nullptr)
            compat::showReply(ioControlCode, {static_cast<std::byte*>(outBuffer), copied});
    } else if (overlapped == nullptr) {
        // A failed synchronous request is shown too, with an empty reply.
        compat::showReply(ioControlCode, {});
    }
    // A warning has had its data copied above but still returns FALSE with a last error.
    if (NT_SUCCESS(status))
        return TRUE;
    SetLastError(win32ErrorOf(status));
    return FALSE;
}

// The record tells all; the handle may be closed already.
BOOL WINAPI GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD numberOfBytesTransferred,
                                BOOL wait)
{
    if (overlapped == nullptr || numberOfBytesTransferred == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The completion may store the status from another thread while this one reads it, hence the
    // atomic view of a plain field.
    std::atomic_ref internal(overlapped->Internal);
    if (NTSTATUS(internal.load(std::memory_order_acquire)) == STATUS_PENDING) {
        // With no event there is nothing to wait on, so a pending request is reported as
        // incomplete even if the caller asked to wait.
        if (!wait || overlapped->hEvent == nullptr) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        // The status decides, not the event: a wake-up with the request still pending goes back to
        // waiting.
        while (NTSTATUS(internal.load(std::memory_order_acquire)) == STATUS_PENDING)
            WaitForSingleObject(overlapped->hEvent, INFINITE);
    }
    // The byte count is read after the status has left STATUS_PENDING, and is handed out for
    // failed requests too.
    const NTSTATUS status = NTSTATUS(internal.load(std::memory_order_acquire));
    *numberOfBytesTransferred = DWORD(overlapped->InternalHigh);
    if (NT_SUCCESS(status))
        return TRUE;
    SetLastError(win32ErrorOf(status));
    return FALSE;
}

// Asks the device to cancel requests that this file has waiting in its queues. When it finds none
// to cancel the caller gets ERROR_NOT_FOUND.
BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped)
{
    const auto opened = compat::objectAs<compat::InterfaceFile>(file, 0);
    if (opened == nullptr)
        return FALSE;
    if (!opened->device().cancelQueued(opened->fileObject(), overlapped)) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

namespace sim {

namespace {

// Adds and starts one device under the instance id given, with the driver entered already.
StartedDevice addDeviceAt(std::u16string instanceId)
{
    Host& h = host();
    PFN_WDF_DRIVER_DEVICE_ADD deviceAdd;
    {
        // Copied out because the driver may start its adapter from the callback, and
        // finishAdapterInit takes this lock.
        std::lock_guard guard(h.lock);
        deviceAdd = h.deviceAdd;
    }
    if (deviceAdd == nullptr)
        return {STATUS_INVALID_DEVICE_STATE, {}};
    // The node exists before the driver is called, so an interface registered during the add
    // belongs to a known device.
    putNode(instanceId, true);
    WDFDEVICE_INIT init;
    init.instanceId = instanceId;
    // WdfDeviceCreate leaves the new device in init.created, which is how it gets back here.
    NTSTATUS status = deviceAdd(reinterpret_cast<WDFDRIVER>(&driverObject), &init);
    // A driver that reports success without creating a device has still failed to start one.
    if (NT_SUCCESS(status) && init.created == nullptr)
        status = STATUS_INVALID_DEVICE_STATE;
    if (!NT_SUCCESS(status)) {
        if (init.created != nullptr)
            init.created->remove();
        // The device never started, so its node goes altogether instead of staying as a phantom.
        sim::removeDevice(instanceId);
        return {status, {}};
    }
    {
        std::lock_guard guard(h.lock);
        // Listed before D0 entry, so lookups by instance id already work inside that callback and
        // the failure path below can remove it by id.
        h.devices.push_back(init.created);
    }
    status = finishD0(*init.created);
    if (!NT_SUCCESS(status)) {
        // Unlike a failed add, this leaves the node behind as a phantom, through retire.
        removeStartedDevice(instanceId);
        return {status, {}};
    }
    return {STATUS_SUCCESS, instanceId};
}

// Starts one device under the instance id given.
StartedDevice startDeviceAt(PDRIVER_INITIALIZE driverEntry, std::u16string instanceId)
{
    // Runs the driver's entry unless one has already succeeded in this process; from then on the
    // driverEntry passed in isn't called. A failed entry leaves the flag unset, so the next start
    // tries again.
    Host& h = host();
    bool entered;
    {
        // Released before the entry is called, because WdfDriverCreate takes the same lock from
        // inside it.
        std::lock_guard guard(h.lock);
        entered = h.driverEntered;
    }
    if (!entered) {
        UNICODE_STRING registryPath{};
        const NTSTATUS status = driverEntry(nullptr, &registryPath);
        if (!NT_SUCCESS(status))
            return {status, {}};
        std::lock_guard guard(h.lock);
        h.driverEntered = true;
    }
    return addDeviceAt(std::move(instanceId));
}

} // namespace

StartedDevice startDevice(PDRIVER_INITIALIZE driverEntry)
{
    std::u16string instanceId;
    {
        Host& h = host();
        std::lock_guard guard(h.lock);
        char number[8];
        // Four digits, wrapping: 12 gives ROOT\DISPLAY\0012, and 10000 gives 0000 again.
        std::snprintf(number, sizeof number, "%04u", h.nextInstance++ % 10000);
        instanceId = u"ROOT\\DISPLAY\\" + compat::fromUtf8(number);
    }
    return startDeviceAt(driverEntry, std::move(instanceId));
}

// Runs the D0 entry of a device already started once more, without adding it anew. A failure is
// returned but doesn't remove the device, unlike during a start.
NTSTATUS enterD0(std::u16string_view instanceId)
{
    const std::shared_ptr<compat::Device> device = deviceOf(instanceId);
    return device != nullptr ? finishD0(*device) : STATUS_INVALID_DEVICE_STATE;
}

// Does nothing for an id that isn't started, so removing twice is harmless.
void removeStartedDevice(std::u16string_view instanceId)
{
    if (const std::shared_ptr<compat::Device> device = takeDevice(instanceId))
        retire(device);
}

std::vector<std::u16string> startedDevices()
{
    Host& h = host();
    std::lock_guard guard(h.lock);
    std::vector<std::u16string> ids;
    for (const auto& device : h.devices)
        ids.push_back(device->instanceId());
    return ids;
}

void setAdapterInitStatus(NTSTATUS status)
{
    Host& h = host();
    std::lock_guard guard(h.lock);
    h.adapterInitStatus = status;
}

unsigned adaptersMade(std::u16string_view instanceId)
{
    const std::shared_ptr<compat::Device> device = deviceOf(instanceId);
    return device != nullptr ? device->adaptersMade() : 0;
}

AdapterCaps lastAdapterCaps(std::u16string_view instanceId)
{
    const std::shared_ptr<compat::Device> device = deviceOf(instanceId);
    return device != nullptr ? device->lastCaps() : AdapterCaps{};
}

std::u16string interfacePathOf(std::u16string_view instanceId)
{
    const std::shared_ptr<compat::Device> device = deviceOf(instanceId);
    return device != nullptr ? device->interfacePath() : std::u16string();
}

// The handle is borrowed: it holds no reference and is good only while the device stays alive.
WDFDEVICE deviceObjectOf(std::u16string_view instanceId)
{
    const std::shared_ptr<compat::Device> device = deviceOf(instanceId);
    return device != nullptr ? compat::handleOf<WDFDEVICE>(device.get()) : nullptr;
}

struct Request::State
{
    compat::RequestObject object;
};

// The object is built in place inside State, without a copy or move.
Request::Request(WDFFILEOBJECT file, std::span<const std::byte> input, size_t outputLength)
    : state(new State{compat::RequestObject(file, input, outputLength)})
{
}

Request::~Request() = default;

// The handle points into this Request, which must outlive the driver's use of it.
WDFREQUEST Request::handle() const
{
    return compat::handleOf<WDFREQUEST>(&state->object);
}

bool Request::completed() const
{
    return state->object.completed();
}

NTSTATUS Request::status() const
{
    return state->object.status();
}

ULONG_PTR Request::information() const
{
    return state->object.information();
}

std::span<const std::byte> Request::systemBuffer() const
{
    return state->object.systemBuffer();
}

void setPackageDriver(std::u16string service, PDRIVER_INITIALIZE driverEntry)
{
    Host& h = host();
    std::lock_guard guard(h.lock);
    // Replaces an earlier driver for the same service. The name is matched exactly, letter case
    // included, unlike instance ids.
    h.packageDrivers[std::move(service)] = driverEntry;
}

void setIoControlReplyHook(std::function<void(DWORD, std::span<std::byte>)> hook)
{
    Host& h = host();
    std::lock_guard guard(h.lock);
    h.replyHook = std::move(hook);
}

// Puts the host back to its starting state, apart from the driver's entry and its add callback.
// The order matters: monitors first, then devices, then swap chains.
void resetDriverHost()
{
    // The system's calls into the driver come back before its devices go.
    resetMonitors();
    std::vector<std::shared_ptr<compat::Device>> devices;
    {
        Host& h = host();
        std::lock_guard guard(h.lock);
        // Taken in one step, so no lookup finds the devices while they are cleaned up below
        // without the lock.
        devices.swap(h.devices);
        h.nextInstance = 0;
        h.adapterInitStatus = STATUS_SUCCESS;
        h.packageDrivers.clear();
        h.replyHook = nullptr;
    }
    for (const auto& device : devices)
        retire(device);
    resetSwapChains();
}

} // namespace sim

namespace compat {

// Starts the driver registered for a service on a node that names it. Without such a driver, or
// with the device already started, it does nothing.
void startPackageDriver(std::u16string_view instanceId, std::u16string_view service)
{
    PDRIVER_INITIALIZE driverEntry = nullptr;
    {
        Host& h = host();
        std::lock_guard guard(h.lock);
        const auto found = h.packageDrivers.find(std::u16string(service));
        if (found == h.packageDrivers.end() || findDevice(h, instanceId) != h.devices.end())
            return;
        driverEntry = found->second;
    }
    if (NT_SUCCESS(sim::startDeviceAt(driverEntry, std::u16string(instanceId)).status))
        return;
    // The failed start may have removed the node or left a phantom; this makes it present again
    // with the problem shown.
    putNode(std::u16string(instanceId), true, CM_PROB_FAILED_START);
}

void restartHostedDevice(std::u16string_view instanceId)
{
    // As Windows does for a property change: the device stack goes, its open handles with it,
    // and a new one is added and started.
    const std::shared_ptr<compat::Device> device = takeDevice(instanceId);
    // A device whose earlier start failed isn't on the list, so it isn't restarted here.
    if (device == nullptr)
        return;
    // The old device is cleaned up fully before a new one takes the same instance id.
    retire(device);
    if (!NT_SUCCESS(sim::addDeviceAt(std::u16string(instanceId)).status))
        putNode(std::u16string(instanceId), true, CM_PROB_FAILED_START);
}

void removeHostedDevice(std::u16string_view instanceId)
{
    sim::removeStartedDevice(instanceId);
}

std::shared_ptr<Device> startedDevice(std::u16string_view instanceId)
{
    return deviceOf(instanceId);
}

} // namespace compat
