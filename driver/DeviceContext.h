#pragma once

#include <wdf.h>

#include <atomic>

namespace Vonari {

class IddDevice;

// The framework context of the device object, its adapter and its monitor: whichever object a
// callback receives leads to the same IddDevice. Null once the device is torn down.
struct DeviceContext
{
    IddDevice* device;
    // An adapter's initialisation that finished before the adapter was tied to its device, and
    // its status (AdapterTies).
    bool initFinished;
    NTSTATUS initStatus;
};

WDF_DECLARE_CONTEXT_TYPE(DeviceContext);

// The IddDevice behind a framework object; null for an object without one. The pointer is read
// and written whole, as the system's threads may call in while the device forgets the object.
inline IddDevice* iddDeviceOf(WDFOBJECT object)
{
    DeviceContext* context = object != nullptr ? WdfObjectGet_DeviceContext(object) : nullptr;
    return context != nullptr ? std::atomic_ref(context->device).load(std::memory_order_acquire)
                              : nullptr;
}

// Ties the object to the device, or with null unties it; nothing for an object without a
// context.
inline void setIddDeviceOf(WDFOBJECT object, IddDevice* device)
{
    if (DeviceContext* context = object != nullptr ? WdfObjectGet_DeviceContext(object) : nullptr)
        std::atomic_ref(context->device).store(device, std::memory_order_release);
}

} // namespace Vonari
