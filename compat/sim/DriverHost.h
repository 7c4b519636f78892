#pragma once

// The system's side of a driver built against the framework stand-in (<wdf.h>, <iddcx.h>),
// hosted in this process. A started device has a node in the device tree and, once the driver
// registers it, its interface, which CreateFileW opens (one framework file object a handle),
// DeviceIoControl reaches and CloseHandle cleans up.

#include <iddcx.h>
#include <wdf.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct StartedDevice
{
    // The status of the first step that failed, else STATUS_SUCCESS.
    NTSTATUS status;
    std::u16string instanceId; // empty when the device was not added
};

// Starts one device: the driver entry (only until it has once succeeded in this process), the
// device add and the D0 entry. An adapter's initialisation the driver begins finishes with the
// status setAdapterInitStatus picked, on the system's thread and before IddCxAdapterInitAsync
// returns: as early as Windows may finish it, before the driver could tie the adapter to its
// state. A device whose add or D0 entry fails is removed again.
StartedDevice startDevice(PDRIVER_INITIALIZE driverEntry);
// Enters D0 again, and finishes an adapter initialisation the entry begins.
NTSTATUS enterD0(std::u16string_view instanceId);
// Cleans up every file object still open on the device, then the device; its interface leaves
// the present list.
void removeStartedDevice(std::u16string_view instanceId);
std::vector<std::u16string> startedDevices();

// The status adapter initialisations finish with from now on; STATUS_SUCCESS after a reset.
void setAdapterInitStatus(NTSTATUS status);
// How many adapters IddCxAdapterInitAsync made for the device.
unsigned adaptersMade(std::u16string_view instanceId);

// The capabilities the device's last adapter was made with, its texts copied.
struct AdapterCaps
{
    IDDCX_ADAPTER_FLAGS flags;
    UINT64 maxDisplayPipelineRate;
    UINT maxMonitorsSupported;
    IDDCX_TRANSMISSION_TYPE transmissionType;
    std::u16string friendlyName;
    std::u16string modelName;
    std::u16string manufacturerName;
    IDDCX_ENDPOINT_VERSION hardwareVersion;
    IDDCX_ENDPOINT_VERSION firmwareVersion;
    IDDCX_FEATURE_IMPLEMENTATION gammaSupport;
};
AdapterCaps lastAdapterCaps(std::u16string_view instanceId);
// The device's interface path, empty until the driver registers one.
std::u16string interfacePathOf(std::u16string_view instanceId);
// The started device's framework object; null for a device not started.
WDFDEVICE deviceObjectOf(std::u16string_view instanceId);

// A request the test hands to a driver's callback itself, for what DeviceIoControl never sends
// (a request without a file object, a device object without state). Its system buffer holds
// the input and is as large as the larger of the two lengths.
class Request
{
public:
    Request(WDFFILEOBJECT file, std::span<const std::byte> input, size_t outputLength);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    WDFREQUEST handle() const;
    bool completed() const;
    NTSTATUS status() const;
    ULONG_PTR information() const;
    std::span<const std::byte> systemBuffer() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// The driver a package of that service installs (the package file's name without ".inf"): from
// now on a present device that newdev binds such a package to is started with it under its
// own instance id, as startDevice starts one; the class installer's restart of a started
// device removes it (its open handles see it go) and starts it again under the same instance
// id, and its removal removes the started device. A test that links
// the driver names it; after a reset no service has a driver.
void setPackageDriver(std::u16string service, PDRIVER_INITIALIZE driverEntry);

// From now on until the driver host's reset the hook sees what a DeviceIoControl hands back,
// before its caller does: the code and the bytes copied into the caller's buffer (none for a
// request that failed with an error), which it may change; a test that needs a reply the
// driver would not give makes it so. An overlapped request shows its reply at its completion,
// on the completing thread (the driver's, perhaps under its locks), before its event is set.
void setIoControlReplyHook(
    std::function<void(DWORD ioControlCode, std::span<std::byte> reply)> hook);

// Removes every started device; the machine's reset does it before it closes the handles.
void resetDriverHost();

} // namespace sim
