#pragma once

#include <windows.h>

#include <setupapi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vonari {

// One present device node of the system's USB enumerator: a whole device, or one interface of
// a composite device ("MI_nn" in its instance id).
struct UsbDeviceNode
{
    std::string instanceId;
    std::string description;
    std::string service; // the bound driver's service; empty when no driver is bound
    std::vector<std::string> compatibleIds;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = -1; // -1 for the whole device
    bool hasProblem = false;
    uint32_t problem = 0;
};

// The ids an instance id names; those it does not name keep their defaults.
struct VidPidMi
{
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = -1;
};

// Read afresh on every call; empty when the system gives no device set.
std::vector<UsbDeviceNode> enumerateUsbDeviceNodes();

VidPidMi parseVidPidMi(const std::string& instanceId);
// A text property; empty when the device lacks it or it cannot be read.
std::string readDeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property);
// A list property; empty when the device lacks it or it cannot be read.
std::vector<std::string> readDeviceMultiProperty(HDEVINFO set, SP_DEVINFO_DATA& device,
                                                 DWORD property);
// The drivers libusb opens devices through.
bool isLibusbDriver(const std::string& service);
// "CM_PROB_?" for a number the table does not hold.
const char* cmProblemName(uint32_t problem);

} // namespace Vonari
