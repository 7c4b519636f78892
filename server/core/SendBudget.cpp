/*
 * Adapts the byte budget from two inputs, round-trip samples and update sizes, each ending in
 * clamp().
 */
#include "core/SendBudget.h"

#include <algorithm>

namespace Vonari {

SendBudget::SendBudget(int64_t budget, int64_t estimate, int64_t queueingTarget)
    : queueingTargetUs(queueingTarget), budgetBytes(budget), estimateBytes(estimate)
{
    clamp();
}

void SendBudget::update(int64_t outstanding, int64_t rttMicros, int64_t nowMicros)
{
    if (rttMicros > 0) {
        if (minDelayUs == 0 || rttMicros <= minDelayUs
            || nowMicros - minDelayTimeUs > kMinDelayLifetimeUs) {
            // An expired minimum is replaced even by a larger sample, so a slower path becomes the
            // new baseline.
            minDelayUs = rttMicros;
            minDelayTimeUs = nowMicros;
        }
        // With a minimum of 10 ms and the default target, a 30 ms sample cuts a budget of 80000 to
        // 70000.
        if (rttMicros - minDelayUs >= queueingTargetUs)
            budgetBytes -= budgetBytes / 8; // a queue is building up
        else if (outstanding >= budgetBytes * 3 / 4)
            budgetBytes += budgetBytes / 8; // the budget is being used
    }
    clamp();
}

void SendBudget::feed(int64_t updateBytes)
{
    if (updateBytes == 0)
        return;
    // The first size is taken whole; later ones count for an eighth: 80000 fed with 160000 becomes
    // 90000.
    estimateBytes = estimateBytes == 0 ? updateBytes
                                       : estimateBytes + (updateBytes - estimateBytes) / 8;
    clamp();
}

void SendBudget::clamp()
{
    const int64_t lower = estimateBytes == 0 ? kFloorBytes : estimateBytes;
    const int64_t upper =
        estimateBytes == 0 ? kCeilingBytes : std::min(2 * estimateBytes, kCeilingBytes);
    // Upper first: with an estimate above the ceiling the bounds cross.
    if (budgetBytes > upper)
        budgetBytes = upper;
    else if (budgetBytes < lower)
        budgetBytes = lower;
}

} // namespace Vonari
