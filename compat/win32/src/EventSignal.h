#pragma once

// Setting an event from inside the machine, by its object rather than by a handle, so that a
// watch holding the event outlives the handle it was given.

#include "HandleTable.h"

#include <memory>

namespace compat {

// The event behind a handle that allows EVENT_MODIFY_STATE; null, with the last error, for
// another handle.
std::shared_ptr<KernelObject> eventOf(HANDLE handle);
// Sets an object eventOf gave.
void setEventObject(KernelObject& event);

} // namespace compat
