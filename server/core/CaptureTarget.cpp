/*
 * Holds one process-wide capture target behind a mutex: setting moves the new value in and reading
 * copies it out under the same lock, so a reader gets its own consistent snapshot.
 */
#include "core/CaptureTarget.h"

#include "base/Mutex.h"
#include "base/MutexLock.h"

#include <utility>

namespace Vonari {

namespace {

struct SharedTarget
{
    Mutex mutex;
    CaptureTarget target GUARDED_BY(mutex);
};

SharedTarget& sharedTarget()
{
    static SharedTarget shared;
    return shared;
}

} // namespace

CaptureTarget currentCaptureTarget()
{
    SharedTarget& shared = sharedTarget();
    MutexLock lock(shared.mutex);
    return shared.target;
}

void setCurrentCaptureTarget(CaptureTarget target)
{
    SharedTarget& shared = sharedTarget();
    MutexLock lock(shared.mutex);
    shared.target = std::move(target);
}

} // namespace Vonari
