/*
 * Turns changes of a flag into take and drop requests, the last drop coming at destruction.
 */
#include "core/TimerResolutionHold.h"

#include <utility>

namespace Vonari {

TimerResolutionHold::TimerResolutionHold(std::function<void(bool take)> requestReference)
    : request(std::move(requestReference))
{
}

TimerResolutionHold::~TimerResolutionHold()
{
    release();
}

void TimerResolutionHold::set(bool on)
{
    // A repeated value must not take or drop a second reference.
    if (held == on)
        return;
    held = on;
    if (request)
        request(on);
}

void TimerResolutionHold::release()
{
    set(false);
}

} // namespace Vonari
