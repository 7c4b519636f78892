#include "core/CaptureTarget.h"

#include <mutex>
#include <utility>

namespace Vonari {

namespace {

struct SharedTarget
{
    std::mutex mutex;
    CaptureTarget target;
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
    std::lock_guard lock(shared.mutex);
    return shared.target;
}

void setCurrentCaptureTarget(CaptureTarget target)
{
    SharedTarget& shared = sharedTarget();
    std::lock_guard lock(shared.mutex);
    shared.target = std::move(target);
}

} // namespace Vonari
