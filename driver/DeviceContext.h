#pragma once

#include <wdf.h>

namespace Vonari {

class IddDevice;

// The framework context of the device object, its adapter and its monitor: whichever object a
// callback receives leads to the same IddDevice. Null once the device is torn down.
struct DeviceContext
{
    IddDevice* device;
};

WDF_DECLARE_CONTEXT_TYPE(DeviceContext);

// The IddDevice behind a framework object; null for an object without one.
inline IddDevice* iddDeviceOf(WDFOBJECT object)
{
    const DeviceContext* context = object != nullptr ? WdfObjectGet_DeviceContext(object) : nullptr;
    return context != nullptr ? context->device : nullptr;
}

} // namespace Vonari
