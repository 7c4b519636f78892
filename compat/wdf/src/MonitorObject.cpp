/*
 * Ties a monitor to its device and its handle, and hands out its record as a locked copy.
 */
#include "MonitorObject.h"

namespace compat {

MonitorObject::MonitorObject(const WDF_OBJECT_ATTRIBUTES* attributes, Device& device)
    : FrameworkObject(attributes)
    , owner(device)
{
    state.handle = handleOf<IDDCX_MONITOR>(this);
}

sim::MonitorRecord MonitorObject::record() const
{
    std::lock_guard guard(lock);
    return state;
}

} // namespace compat
