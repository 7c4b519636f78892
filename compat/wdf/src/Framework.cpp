// The driver framework's calls on devices, objects and requests.

#include "Failures.h"
#include "FrameworkObjects.h"
#include "Utf.h"

#include <sim/DeviceTree.h>

#include <cstdio>

namespace {

// "\\?\ROOT#DISPLAY#0000#{c6a7f9b4-3e2d-4b18-9a5c-7d1e0f84b62a}", as Windows spells it.
std::u16string interfacePathOf(const std::u16string& instanceId, const GUID& guid)
{
    std::u16string path = u"\\\\?\\";
    // A backslash would split the path, so ROOT\DISPLAY\0000 becomes ROOT#DISPLAY#0000.
    for (const char16_t c : instanceId)
        path += c == u'\\' ? u'#' : c;
    // Just large enough: 32 hex digits, 4 hyphens, the "#{" and "}" make 39 characters, and the
    // terminator is the 40th.
    char text[40];
    // The fourth group is the first two bytes of Data4 and the last group the other six, each
    // written in order.
    std::snprintf(text, sizeof text, "#{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  unsigned(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3),
                  guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return path + compat::fromUtf8(text);
}

} // namespace

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo)
{
    // The type information picks which of the object's contexts is meant; a null handle has none.
    return Handle == nullptr ? nullptr : compat::FrameworkObject::of(Handle)->context(TypeInfo);
}

// The new object belongs to the caller until WdfObjectDelete; nothing here keeps track of it.
NTSTATUS WdfObjectCreate(PWDF_OBJECT_ATTRIBUTES Attributes, WDFOBJECT* Object)
{
    if (Object == nullptr)
        return STATUS_INVALID_PARAMETER;
    *Object = (new compat::FrameworkObject(Attributes))->handle();
    return STATUS_SUCCESS;
}

void WdfObjectDelete(WDFOBJECT Object)
{
    compat::FrameworkObject* object = compat::FrameworkObject::of(Object);
    // Cleanup comes first, while the object and its contexts are still whole.
    object->cleanup();
    delete object;
}

void WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT DeviceInit,
                                      PWDF_FILEOBJECT_CONFIG FileObjectConfig,
                                      PWDF_OBJECT_ATTRIBUTES)
{
    // Copied, so the driver's structure may be a local that ends with its add callback.
    DeviceInit->fileConfig = *FileObjectConfig;
}

void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT DeviceInit,
                                            PWDF_PNPPOWER_EVENT_CALLBACKS PnpPowerEventCallbacks)
{
    // finishD0 later takes the D0 entry from the device's copy of these.
    DeviceInit->powerCallbacks = *PnpPowerEventCallbacks;
}

// Builds the device from what the driver has set on the init so far, so the init calls must come
// before it.
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* DeviceInit, PWDF_OBJECT_ATTRIBUTES DeviceAttributes,
                         WDFDEVICE* Device)
{
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("WdfDeviceCreate"))
        return *status;
    // Also catches a second call with the same pointer, which the first success set to null. On
    // failure the pointer is left as it was.
    if (DeviceInit == nullptr || *DeviceInit == nullptr || Device == nullptr)
        return STATUS_INVALID_PARAMETER;
    WDFDEVICE_INIT& init = **DeviceInit;
    // The init belongs to addDeviceAt, which picks the device up here and shares ownership through
    // the host's list; the driver gets a bare handle.
    init.created = std::make_shared<compat::Device>(init, DeviceAttributes);
    *Device = compat::handleOf<WDFDEVICE>(init.created.get());
    *DeviceInit = nullptr;
    return STATUS_SUCCESS;
}

// Makes the device reachable by programs: the interface is registered in the device tree, and its
// path kept on the device for openInterfaceFile to match.
NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE Device, const GUID* InterfaceClassGUID,
                                        PCUNICODE_STRING ReferenceString)
{
    if (const std::optional<NTSTATUS> status =
            compat::injectedStatus("WdfDeviceCreateDeviceInterface"))
        return *status;
    // Reference strings aren't supported, so one is refused instead of being dropped silently.
    if (Device == nullptr || InterfaceClassGUID == nullptr || ReferenceString != nullptr)
        return STATUS_INVALID_PARAMETER;
    compat::Device* device = compat::objectOf<compat::Device>(Device);
    std::u16string path = interfacePathOf(device->instanceId(), *InterfaceClassGUID);
    // Takes a copy of the path, which the next line moves into the device.
    sim::addDeviceInterface({*InterfaceClassGUID, path, device->instanceId()});
    device->setInterfacePath(std::move(path));
    return STATUS_SUCCESS;
}

NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize,
                                       PVOID* Buffer, size_t* Length)
{
    return compat::objectOf<compat::RequestObject>(Request)->retrieveInput(MinimumRequiredSize,
                                                                            Buffer, Length);
}

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize,
                                        PVOID* Buffer, size_t* Length)
{
    // An injected failure leaves the request open, and the driver still has to complete it.
    if (const std::optional<NTSTATUS> status =
            compat::injectedStatus("WdfRequestRetrieveOutputBuffer"))
        return *status;
    return compat::objectOf<compat::RequestObject>(Request)->retrieveOutput(MinimumRequiredSize,
                                                                             Buffer, Length);
}

WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST Request)
{
    return compat::objectOf<compat::RequestObject>(Request)->file();
}

void WdfRequestComplete(WDFREQUEST Request, NTSTATUS Status)
{
    // Zero information means that no reply bytes go back, even on success.
    WdfRequestCompleteWithInformation(Request, Status, 0);
}

void WdfRequestCompleteWithInformation(WDFREQUEST Request, NTSTATUS Status,
                                       ULONG_PTR Information)
{
    // For an overlapped request this may drop the last reference, so the driver must not touch the
    // handle afterwards.
    compat::finishRequest(*compat::objectOf<compat::RequestObject>(Request), Status, Information);
}

// Only manual queues without power management are made; other settings are refused with
// STATUS_INVALID_PARAMETER. The device makes the queue, and the driver gets just its handle.
NTSTATUS WdfIoQueueCreate(WDFDEVICE Device, PWDF_IO_QUEUE_CONFIG Config,
                          PWDF_OBJECT_ATTRIBUTES QueueAttributes, WDFQUEUE* Queue)
{
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("WdfIoQueueCreate"))
        return *status;
    if (Device == nullptr || Config == nullptr || Queue == nullptr
        || Config->Size != sizeof(WDF_IO_QUEUE_CONFIG)
        || Config->DispatchType != WdfIoQueueDispatchManual || Config->PowerManaged != WdfFalse)
        return STATUS_INVALID_PARAMETER;
    *Queue = compat::handleOf<WDFQUEUE>(
        compat::objectOf<compat::Device>(Device)->makeQueue(QueueAttributes));
    return STATUS_SUCCESS;
}

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST Request, WDFQUEUE DestinationQueue)
{
    // Checked before the queue sees the request, so on an injected failure the request isn't
    // queued and stays with the driver.
    if (const std::optional<NTSTATUS> status =
            compat::injectedStatus("WdfRequestForwardToIoQueue"))
        return *status;
    // A forwarded request is not complete: an overlapped DeviceIoControl returns as pending, and a
    // synchronous one goes on waiting.
    return compat::objectOf<compat::QueueObject>(DestinationQueue)
        ->forward(*compat::objectOf<compat::RequestObject>(Request));
}

NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE Queue, WDFREQUEST* OutRequest)
{
    // An empty queue is an ordinary outcome: the handle is set to null and the status is
    // STATUS_NO_MORE_ENTRIES, so a driver can loop until it sees that.
    compat::RequestObject* oldest = compat::objectOf<compat::QueueObject>(Queue)->retrieve();
    *OutRequest = oldest != nullptr ? compat::handleOf<WDFREQUEST>(oldest) : nullptr;
    return oldest != nullptr ? STATUS_SUCCESS : STATUS_NO_MORE_ENTRIES;
}

void WdfIoQueuePurgeSynchronously(WDFQUEUE Queue)
{
    compat::objectOf<compat::QueueObject>(Queue)->purge();
}

void WdfIoQueueStart(WDFQUEUE Queue)
{
    compat::objectOf<compat::QueueObject>(Queue)->start();
}

WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT FileObject)
{
    return compat::handleOf<WDFDEVICE>(&compat::objectOf<compat::FileObject>(FileObject)->device());
}

NTSTATUS IddCxDeviceInitConfig(PWDFDEVICE_INIT DeviceInit, const IDD_CX_CLIENT_CONFIG* Config)
{
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("IddCxDeviceInitConfig"))
        return *status;
    if (DeviceInit == nullptr || Config == nullptr || Config->Size != sizeof(IDD_CX_CLIENT_CONFIG))
        return STATUS_INVALID_PARAMETER;
    // Must happen before WdfDeviceCreate, which builds the device from the init. DeviceIoControl
    // and finishAdapterInit find the driver's callbacks through the device's copy.
    DeviceInit->classExtension = *Config;
    return STATUS_SUCCESS;
}

NTSTATUS IddCxDeviceInitialize(WDFDEVICE Device)
{
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("IddCxDeviceInitialize"))
        return *status;
    // Nothing is set up here beyond checking the handle.
    return Device == nullptr ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

// Makes the adapter and reports the end of its start through the driver's callback. The result of
// that start goes to the callback; this call returns success even when setAdapterInitStatus has
// chosen a failure.
NTSTATUS IddCxAdapterInitAsync(const IDARG_IN_ADAPTER_INIT* pInArgs,
                               IDARG_OUT_ADAPTER_INIT* pOutArgs)
{
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("IddCxAdapterInitAsync"))
        return *status;
    if (pInArgs == nullptr || pOutArgs == nullptr || pInArgs->WdfDevice == nullptr
        || pInArgs->pCaps == nullptr || pInArgs->pCaps->Size != sizeof(IDDCX_ADAPTER_CAPS))
        return STATUS_INVALID_PARAMETER;
    const IDDCX_ADAPTER_CAPS& caps = *pInArgs->pCaps;
    const IDDCX_ENDPOINT_DIAGNOSTIC_INFO& endpoint = caps.EndPointDiagnostics;
    // Both versions are read through their pointers below, so they are required; the endpoint's
    // names may be null.
    if (endpoint.pHardwareVersion == nullptr || endpoint.pFirmwareVersion == nullptr)
        return STATUS_INVALID_PARAMETER;
    // A null name is stored as an empty string.
    const auto text = [](PCWSTR value) { return std::u16string(value != nullptr ? value : u""); };
    // A deep copy of names and versions, so lastAdapterCaps still works after the driver's
    // structures are gone.
    sim::AdapterCaps copied{caps.Flags,
                            caps.MaxDisplayPipelineRate,
                            caps.MaxMonitorsSupported,
                            endpoint.TransmissionType,
                            text(endpoint.pEndPointFriendlyName),
                            text(endpoint.pEndPointModelName),
                            text(endpoint.pEndPointManufacturerName),
                            *endpoint.pHardwareVersion,
                            *endpoint.pFirmwareVersion,
                            endpoint.GammaSupport};
    compat::Device* device = compat::objectOf<compat::Device>(pInArgs->WdfDevice);
    pOutArgs->AdapterObject = device->makeAdapter(pInArgs->ObjectAttributes, std::move(copied));
    // Comes after the handle is in pOutArgs, so a driver that looks there from the callback
    // already finds its adapter.
    compat::finishAdapterInit(*device, pOutArgs->AdapterObject);
    return STATUS_SUCCESS;
}
