#pragma once

#include "FrameworkObjects.h"

#include <sim/Monitors.h>

#include <mutex>

namespace compat {

// A monitor a driver made, and what the system knows of it.
class MonitorObject final : public FrameworkObject
{
public:
    MonitorObject(const WDF_OBJECT_ATTRIBUTES* attributes, Device& device);

    Device& device() const { return owner; }
    IDDCX_MONITOR monitorHandle() { return handleOf<IDDCX_MONITOR>(this); }

    sim::MonitorRecord record() const;
    // Changes the record under its lock.
    template <typename Change>
    void change(Change&& apply)
    {
        std::lock_guard guard(lock);
        apply(state);
    }

private:
    Device& owner;
    mutable std::mutex lock;
    sim::MonitorRecord state;
};

} // namespace compat
