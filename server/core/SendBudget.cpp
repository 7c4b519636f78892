#include "core/SendBudget.h"

#include <algorithm>
#include <cstdlib>

namespace Vonari {

namespace {

constexpr int64_t kDefaultQueueingTargetUs = 20000;

} // namespace

void SendBudget::update(int64_t outstanding, int64_t rttMicros, int64_t nowMicros)
{
    if (rttMicros > 0) {
        if (minDelay == 0 || rttMicros <= minDelay
            || nowMicros - minDelayTime > kMinDelayLifetimeUs) {
            minDelay = rttMicros;
            minDelayTime = nowMicros;
        }
        if (rttMicros - minDelay >= queueingTargetUs())
            budget -= budget / 8; // a queue is building up
        else if (outstanding >= budget * 3 / 4)
            budget += budget / 8; // the budget is being used
    }
    clamp();
}

void SendBudget::feed(int64_t updateBytes)
{
    if (updateBytes == 0)
        return;
    estimate = estimate == 0 ? updateBytes : estimate + (updateBytes - estimate) / 8;
    clamp();
}

void SendBudget::clamp()
{
    const int64_t lower = estimate == 0 ? kFloorBytes : estimate;
    const int64_t upper = estimate == 0 ? kCeilingBytes : std::min(2 * estimate, kCeilingBytes);
    // Upper first: with an estimate above the ceiling the bounds cross.
    if (budget > upper)
        budget = upper;
    else if (budget < lower)
        budget = lower;
}

int64_t parseQueueingTarget(const char* text)
{
    if (text == nullptr)
        return kDefaultQueueingTargetUs;
    return std::strtoll(text, nullptr, 10);
}

int64_t queueingTargetUs()
{
    static const int64_t target = parseQueueingTarget(std::getenv("VO_QUEUE_US"));
    return target;
}

} // namespace Vonari
