#pragma once

#include "channel/IddChannel.h"

#include <sim/DeviceTree.h>
#include <sim/MultimediaTimer.h>
#include <sim/WindowsVersion.h>

namespace Vonari {

// A device of the virtual display driver's, as its installer leaves it, with its interface and
// the name of its driver key.
inline void addIddDevice(const char16_t* instanceId, const char16_t* interfacePath, bool present,
                         bool hasProblem = false, const char16_t* driver = u"")
{
    sim::Device device;
    device.instanceId = instanceId;
    device.deviceClass = u"Display";
    device.enumerator = u"ROOT";
    device.hardwareIds = {u"Root\\VonariIdd"};
    device.description = u"Vonari Virtual Display";
    device.service = u"VonariIdd";
    device.present = present;
    device.hasProblem = hasProblem;
    device.problem = hasProblem ? CM_PROB_FAILED_START : 0;
    device.driver = driver;
    sim::addDevice(device);
    sim::addDeviceInterface({GUID_DEVINTERFACE_VONARIIDD, interfacePath, instanceId});
}

} // namespace Vonari
