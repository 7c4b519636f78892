/*
 * Registers the driver with the framework and passes its callbacks on to the IddDevice behind the
 * object they receive. DriverEntry names EvtDeviceAdd, which fills in the init structure, creates
 * the framework device and its interface, and last ties a new IddDevice to it. EvtDeviceD0Entry
 * then has that device set up its adapter. Most later callbacks look the device up with
 * iddDeviceOf, but the adapter's finish goes through AdapterTies and a monitor description is
 * matched by its bytes. EvtDeviceCleanup ends the IddDevice's life.
 */
#include "Driver.h"

#include "AdapterTies.h"
#include "DeviceContext.h"
#include "Edid.h"
#include "EventLog.h"
#include "IddDevice.h"
#include "IoControl.h"

// The interface's GUID is defined in this file.
#include <initguid.h>

#include "channel/IddChannel.h"

#include <ntstatus.h>

#include <new>

namespace Vonari {

namespace {

// Fails a callback whose object has no device behind it, with the entry that names it.
NTSTATUS noDevice(const char* what)
{
    logError(what, STATUS_INVALID_DEVICE_STATE);
    return STATUS_INVALID_DEVICE_STATE;
}

} // namespace

NTSTATUS EvtDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init)
{
    WDF_FILEOBJECT_CONFIG fileConfig;
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, nullptr, nullptr, EvtFileCleanup);
    // The framework is told not to use the file object's context fields, and that requests may
    // arrive without a file object.
    fileConfig.FileObjectClass =
        WDF_FILEOBJECT_CLASS(WdfFileObjectWdfCannotUseFsContexts | WdfFileObjectCanBeOptional);
    WDF_OBJECT_ATTRIBUTES fileAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&fileAttributes);
    WdfDeviceInitSetFileObjectConfig(init, &fileConfig, &fileAttributes);

    WDF_PNPPOWER_EVENT_CALLBACKS power;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&power);
    power.EvtDeviceD0Entry = EvtDeviceD0Entry;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &power);

    IDD_CX_CLIENT_CONFIG config;
    IDD_CX_CLIENT_CONFIG_INIT(&config);
    config.EvtIddCxDeviceIoControl = dispatchIoControl;
    config.EvtIddCxParseMonitorDescription = EvtParseMonitorDescription;
    config.EvtIddCxAdapterInitFinished = EvtAdapterInitFinished;
    config.EvtIddCxAdapterCommitModes = EvtAdapterCommitModes;
    config.EvtIddCxMonitorGetDefaultDescriptionModes = EvtMonitorGetDefaultModes;
    config.EvtIddCxMonitorQueryTargetModes = EvtMonitorQueryTargetModes;
    config.EvtIddCxMonitorAssignSwapChain = EvtMonitorAssignSwapChain;
    config.EvtIddCxMonitorUnassignSwapChain = EvtMonitorUnassignSwapChain;
    // Has to come before WdfDeviceCreate, as it adds to `init`, which that call consumes.
    NTSTATUS status = IddCxDeviceInitConfig(init, &config);
    if (!NT_SUCCESS(status)) {
        logError("IddCxDeviceInitConfig(init,&config)", status);
        return status;
    }

    WDF_OBJECT_ATTRIBUTES deviceAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&deviceAttributes, DeviceContext);
    // This also runs when a later step here fails and the framework deletes the device. The
    // context starts zeroed, so EvtDeviceCleanup then finds no IddDevice and returns.
    deviceAttributes.EvtCleanupCallback = EvtDeviceCleanup;
    WDFDEVICE device = nullptr;
    status = WdfDeviceCreate(&init, &deviceAttributes, &device);
    if (!NT_SUCCESS(status)) {
        logError("WdfDeviceCreate(&init,&deviceAttributes,&device)", status);
        return status;
    }
    status = IddCxDeviceInitialize(device);
    if (!NT_SUCCESS(status)) {
        logError("IddCxDeviceInitialize(device)", status);
        return status;
    }
    status = WdfDeviceCreateDeviceInterface(device, &GUID_DEVINTERFACE_VONARIIDD, nullptr);
    if (!NT_SUCCESS(status)) {
        logError("WdfDeviceCreateDeviceInterface(device, &GUID_DEVINTERFACE_VONARIIDD,nullptr)",
                 status);
        return status;
    }

    // Made last, so that none of the failures above has to free it. The nothrow form gives null
    // instead of throwing through the framework's callback. Once tied below, it belongs to the
    // framework device, and EvtDeviceCleanup deletes it.
    IddDevice* state = new (std::nothrow) IddDevice(device);
    if (state == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    setIddDeviceOf(device, state);
    return STATUS_SUCCESS;
}

NTSTATUS EvtDeviceD0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE)
{
    // The framework calls this on each entry into D0, including a return from a low-power state,
    // so initAdapter may run more than once for the same device.
    IddDevice* state = iddDeviceOf(device);
    return state != nullptr ? state->initAdapter() : STATUS_INVALID_DEVICE_STATE;
}

void EvtFileCleanup(WDFFILEOBJECT file)
{
    if (IddDevice* state = iddDeviceOf(WdfFileObjectGetDevice(file)))
        state->onHandleClosed(file);
}

void EvtDeviceCleanup(WDFOBJECT device)
{
    IddDevice* state = iddDeviceOf(device);
    if (state == nullptr)
        return;
    // Runs while the object still leads to the device, so callbacks that arrive during the
    // teardown can still reach it.
    state->teardown();
    // Untied before it is freed: a callback that comes meanwhile finds no device.
    setIddDeviceOf(device, nullptr);
    delete state;
}

NTSTATUS EvtParseMonitorDescription(const IDARG_IN_PARSEMONITORDESCRIPTION* in,
                                    IDARG_OUT_PARSEMONITORDESCRIPTION* out)
{
    const IDDCX_MONITOR_DESCRIPTION& description = in->MonitorDescription;
    // Only the lambda replaces this value, and it is returned only when a device was found;
    // otherwise noDevice logs the failure and supplies the status.
    NTSTATUS status = STATUS_INVALID_DEVICE_STATE;
    // The EDID's own timing plays no part: the modes are the mode set's.
    const bool found = deviceForDescription(
        description.pData, description.DataSize, [&](const IddDevice& state) {
            status = state.monitorModes(in->pMonitorModes, in->MonitorModeBufferInputCount,
                                        out->MonitorModeBufferOutputCount,
                                        out->PreferredMonitorModeIdx);
        });
    return found ? status : noDevice("EvtParseMonitorDescription: unknown description");
}

NTSTATUS EvtAdapterInitFinished(IDDCX_ADAPTER adapter, const IDARG_IN_ADAPTER_INIT_FINISHED* args)
{
    bool early = false;
    // Not a plain iddDeviceOf: the finish may come before the adapter is tied, and a null device
    // alone would not tell that case from an adapter whose device is gone.
    IddDevice* state = AdapterTies::process().finish(adapter, args->AdapterInitStatus, early);
    // A finish before the adapter was tied is its device's to take.
    if (early)
        return STATUS_SUCCESS;
    if (state == nullptr)
        return noDevice("EvtAdapterInitFinished: no device");
    return state->adapterInitFinished(adapter, args->AdapterInitStatus);
}

NTSTATUS EvtAdapterCommitModes(IDDCX_ADAPTER adapter, const IDARG_IN_COMMITMODES* args)
{
    IddDevice* state = iddDeviceOf(adapter);
    // Unlike the monitor queries, a commit for an adapter without a device succeeds and leaves no
    // log entry.
    return state != nullptr ? state->commitModes(*args) : STATUS_SUCCESS;
}

NTSTATUS EvtMonitorGetDefaultModes(IDDCX_MONITOR monitor,
                                   const IDARG_IN_GETDEFAULTDESCRIPTIONMODES* in,
                                   IDARG_OUT_GETDEFAULTDESCRIPTIONMODES* out)
{
    const IddDevice* state = iddDeviceOf(monitor);
    if (state == nullptr)
        return noDevice("EvtMonitorGetDefaultModes: no device");
    // The same call as in EvtParseMonitorDescription, so monitors with and without a description
    // get their modes from one place.
    return state->monitorModes(in->pDefaultMonitorModes, in->DefaultMonitorModeBufferInputCount,
                               out->DefaultMonitorModeBufferOutputCount,
                               out->PreferredMonitorModeIdx);
}

NTSTATUS EvtMonitorQueryTargetModes(IDDCX_MONITOR monitor, const IDARG_IN_QUERYTARGETMODES* in,
                                    IDARG_OUT_QUERYTARGETMODES* out)
{
    const IddDevice* state = iddDeviceOf(monitor);
    if (state == nullptr)
        return noDevice("EvtMonitorQueryTargetModes: no device");
    // targetModes returns the count to report, and the callback succeeds whatever that count is.
    out->TargetModeBufferOutputCount =
        state->targetModes(in->pTargetModes, in->TargetModeBufferInputCount);
    return STATUS_SUCCESS;
}

NTSTATUS EvtMonitorAssignSwapChain(IDDCX_MONITOR monitor, const IDARG_IN_SETSWAPCHAIN* args)
{
    IddDevice* state = iddDeviceOf(monitor);
    if (state == nullptr)
        return noDevice("EvtMonitorAssignSwapChain: no device");
    return state->assignSwapChain(args->hSwapChain, args->hNextSurfaceAvailable,
                                  args->RenderAdapterLuid);
}

NTSTATUS EvtMonitorUnassignSwapChain(IDDCX_MONITOR monitor)
{
    // Without a device nothing was assigned.
    if (IddDevice* state = iddDeviceOf(monitor))
        state->unassignSwapChain();
    return STATUS_SUCCESS;
}

} // namespace Vonari

// Needs C linkage so that its name is not mangled and the entry point can be found. Nothing is
// created for a device here: the framework calls EvtDeviceAdd for each one later.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, Vonari::EvtDeviceAdd);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    const NTSTATUS status =
        WdfDriverCreate(driverObject, registryPath, &attributes, &config, WDF_NO_HANDLE);
    if (!NT_SUCCESS(status))
        Vonari::logError(
            "WdfDriverCreate(driverObject,registryPath,&attributes,&config, WDF_NO_HANDLE)",
            status);
    return status;
}
