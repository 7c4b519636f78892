/*
 * Implements a small display driver whose behaviour tests steer from outside. The entry function
 * registers deviceAdd, which attaches the callbacks and creates the device with its interface;
 * d0Entry then starts the adapter. Callbacks either append a text to the event list or call the
 * handler a test has set. Both sides meet in one State guarded by one mutex that is not recursive,
 * so no function here may call record or a handler while it holds the lock.
 */
#include "TestDriver.h"

#include <ntstatus.h>

#include <cstdio>
#include <mutex>
#include <utility>

namespace Vonari::TestDriver {
namespace {

struct State
{
    std::mutex lock;
    IoHandler handler;
    CommitHandler commitHandler;
    IDDCX_ADAPTER adapter = nullptr;
    std::vector<std::string> events;
    bool keepSwapChains = false;
    IDARG_IN_SETSWAPCHAIN swapChain{};
};

State& state()
{
    // Built on first use, which the language makes safe when several threads arrive at once.
    static State instance;
    return instance;
}

void record(std::string event)
{
    std::lock_guard guard(state().lock);
    state().events.push_back(std::move(event));
}

void ioControl(WDFDEVICE, WDFREQUEST request, size_t outputLength, size_t inputLength,
               ULONG code)
{
    // The handler is copied under the lock and called after its release, so it may itself call
    // takeEvents or setIoHandler without deadlocking, and replacing it meanwhile does not destroy
    // the running copy.
    IoHandler handler;
    {
        std::lock_guard guard(state().lock);
        handler = state().handler;
    }
    if (handler)
        handler(request, outputLength, inputLength, code);
    else
        WdfRequestComplete(request, STATUS_SUCCESS);
}

void fileCleanup(WDFFILEOBJECT)
{
    record("file cleanup");
}

void deviceCleanup(WDFOBJECT)
{
    record("device cleanup");
}

NTSTATUS adapterFinished(IDDCX_ADAPTER, const IDARG_IN_ADAPTER_INIT_FINISHED* args)
{
    // The text takes 19 characters, eight digits and a null, 28 in all, so it fits.
    char text[40];
    std::snprintf(text, sizeof text, "adapter finished 0x%08X", unsigned(args->AdapterInitStatus));
    record(text);
    return STATUS_SUCCESS;
}

NTSTATUS commitModes(IDDCX_ADAPTER, const IDARG_IN_COMMITMODES* args)
{
    CommitHandler handler;
    {
        std::lock_guard guard(state().lock);
        handler = state().commitHandler;
    }
    if (handler)
        handler(args->PathCount);
    return STATUS_SUCCESS;
}

NTSTATUS assignSwapChain(IDDCX_MONITOR, const IDARG_IN_SETSWAPCHAIN* args)
{
    {
        // This scope must end before record, which takes the same mutex. A refusal returns from
        // inside it and leaves both the kept arguments and the event list as they were.
        std::lock_guard guard(state().lock);
        if (!state().keepSwapChains)
            return STATUS_NOT_SUPPORTED;
        state().swapChain = *args;
    }
    record("assign");
    return STATUS_SUCCESS;
}

NTSTATUS unassignSwapChain(IDDCX_MONITOR)
{
    record("unassign");
    return STATUS_SUCCESS;
}

NTSTATUS d0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE)
{
    IDDCX_ENDPOINT_VERSION version{sizeof(IDDCX_ENDPOINT_VERSION), 1, 0, 0, 0};
    IDDCX_ADAPTER_CAPS caps{};
    caps.Size = sizeof caps;
    caps.MaxMonitorsSupported = 1;
    caps.EndPointDiagnostics.pHardwareVersion = &version;
    caps.EndPointDiagnostics.pFirmwareVersion = &version;
    IDARG_IN_ADAPTER_INIT in{device, &caps, nullptr};
    IDARG_OUT_ADAPTER_INIT out{};
    const NTSTATUS status = IddCxAdapterInitAsync(&in, &out);
    // Locked only after the call, so that adapterFinished can record even if it runs before the
    // call returns. The adapter is stored whatever the status; out starts zeroed, so it is null
    // unless the call fills it in.
    std::lock_guard guard(state().lock);
    state().adapter = out.AdapterObject;
    return status;
}

NTSTATUS deviceAdd(WDFDRIVER, PWDFDEVICE_INIT init)
{
    WDF_FILEOBJECT_CONFIG files;
    WDF_FILEOBJECT_CONFIG_INIT(&files, nullptr, nullptr, fileCleanup);
    WdfDeviceInitSetFileObjectConfig(init, &files, WDF_NO_OBJECT_ATTRIBUTES);
    WDF_PNPPOWER_EVENT_CALLBACKS power;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&power);
    power.EvtDeviceD0Entry = d0Entry;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &power);
    IDD_CX_CLIENT_CONFIG config;
    IDD_CX_CLIENT_CONFIG_INIT(&config);
    config.EvtIddCxDeviceIoControl = ioControl;
    config.EvtIddCxAdapterInitFinished = adapterFinished;
    config.EvtIddCxAdapterCommitModes = commitModes;
    config.EvtIddCxMonitorAssignSwapChain = assignSwapChain;
    config.EvtIddCxMonitorUnassignSwapChain = unassignSwapChain;
    NTSTATUS status = IddCxDeviceInitConfig(init, &config);
    if (!NT_SUCCESS(status))
        return status;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.EvtCleanupCallback = deviceCleanup;
    WDFDEVICE device = nullptr;
    // Everything set on init has to be there by now, because creating the device uses it up. Each
    // later step runs only if the one before succeeded, and the first failure is what the host
    // gets.
    status = WdfDeviceCreate(&init, &attributes, &device);
    if (NT_SUCCESS(status))
        status = IddCxDeviceInitialize(device);
    if (NT_SUCCESS(status))
        status = WdfDeviceCreateDeviceInterface(device, &kTestInterface, nullptr);
    return status;
}

} // namespace

NTSTATUS entry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, deviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config,
                           WDF_NO_HANDLE);
}

void keepSwapChains(bool keep)
{
    std::lock_guard guard(state().lock);
    state().keepSwapChains = keep;
}

IDARG_IN_SETSWAPCHAIN lastSwapChain()
{
    std::lock_guard guard(state().lock);
    // A copy, all zeros until a swap-chain has been taken; turning keepSwapChains off does not
    // clear it.
    return state().swapChain;
}

void setIoHandler(IoHandler handler)
{
    std::lock_guard guard(state().lock);
    // An empty handler brings back the plain completion in ioControl.
    state().handler = std::move(handler);
}

void setCommitHandler(CommitHandler handler)
{
    std::lock_guard guard(state().lock);
    state().commitHandler = std::move(handler);
}

IDDCX_ADAPTER adapter()
{
    std::lock_guard guard(state().lock);
    return state().adapter;
}

std::vector<std::string> takeEvents()
{
    std::lock_guard guard(state().lock);
    // Hands over the list and leaves an empty one, so each event is returned once.
    return std::exchange(state().events, {});
}

} // namespace Vonari::TestDriver
