/*
 * Guards one capture target with a mutex, copying it out and replacing it whole under the lock.
 */
#include "core/SharedCaptureTarget.h"

#include "base/MutexLock.h"

#include <utility>

namespace Vonari {

CaptureTarget SharedCaptureTarget::current() const
{
    MutexLock lock(mutex);
    return target;
}

void SharedCaptureTarget::set(CaptureTarget wanted)
{
    MutexLock lock(mutex);
    target = std::move(wanted);
}

} // namespace Vonari
