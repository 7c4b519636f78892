#pragma once

// The driver as the simulated machine hosts it, and what it wrote to the event log.

#include "DeviceContext.h"
#include "Driver.h"
#include "IddDevice.h"

#include <ntstatus.h>
#include <sim/DriverHost.h>
#include <sim/EventLog.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vonari {

inline std::u16string startIddDevice()
{
    const sim::StartedDevice started = sim::startDevice(DriverEntry);
    EXPECT_EQ(started.status, STATUS_SUCCESS);
    return started.instanceId;
}

inline IddDevice* startedIddDevice(std::u16string_view instanceId)
{
    return iddDeviceOf(sim::deviceObjectOf(instanceId));
}

// The driver's entries, each as its one text; every one must be the driver's own.
inline std::vector<std::u16string> driverLog(WORD type)
{
    std::vector<std::u16string> texts;
    for (const sim::EventLogEntry& entry : sim::eventLog()) {
        EXPECT_EQ(entry.source, u"VonariIdd");
        EXPECT_EQ(entry.category, 0);
        EXPECT_EQ(entry.eventId, 0u);
        EXPECT_EQ(entry.strings.size(), 1u);
        if (entry.type == type && !entry.strings.empty())
            texts.push_back(entry.strings.front());
    }
    return texts;
}

// An object with a device context whose device is gone, as every kind of handle the
// callbacks take.
class DeviceLessObject
{
public:
    DeviceLessObject()
    {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceContext);
        EXPECT_EQ(WdfObjectCreate(&attributes, &object), STATUS_SUCCESS);
    }
    ~DeviceLessObject() { WdfObjectDelete(object); }
    DeviceLessObject(const DeviceLessObject&) = delete;
    DeviceLessObject& operator=(const DeviceLessObject&) = delete;

    template <typename Handle>
    Handle as() const
    {
        return reinterpret_cast<Handle>(object);
    }

private:
    WDFOBJECT object = nullptr;
};

} // namespace Vonari
