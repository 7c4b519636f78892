#pragma once

#include <cstdint>

namespace Vonari {

// How many bytes a session lets be outstanding on its link before it sends another update:
// enough to keep the link busy, not so many that a queue builds up in front of the client.
class SendBudget
{
public:
    static constexpr int64_t kFloorBytes = 32768;
    static constexpr int64_t kCeilingBytes = 4194304;
    static constexpr int64_t kMinDelayLifetimeUs = 10'000'000;
    static constexpr int64_t kDefaultQueueingTargetUs = 20'000;

    // Kept between its bounds from the start. queueingTargetUs is the queueing delay above the
    // smallest round-trip time at which the budget shrinks.
    explicit SendBudget(int64_t budget = kFloorBytes, int64_t estimate = 0,
                        int64_t queueingTargetUs = kDefaultQueueingTargetUs);

    // A round trip sampled with that many bytes outstanding; 0 when the link does not know.
    void update(int64_t outstanding, int64_t rttMicros, int64_t nowMicros);
    // An update of that size went out.
    void feed(int64_t updateBytes);

    int64_t budget() const { return budgetBytes; }
    // Moving average of one update's size, bytes.
    int64_t estimate() const { return estimateBytes; }
    // Smallest recent round-trip time, and the steady-clock time it was taken, microseconds.
    int64_t minDelay() const { return minDelayUs; }
    int64_t minDelayTime() const { return minDelayTimeUs; }
    int64_t queueingTarget() const { return queueingTargetUs; }

private:
    // Between one update and twice its size, within the floor and the ceiling.
    void clamp();

    int64_t queueingTargetUs;
    int64_t budgetBytes;
    int64_t estimateBytes;
    int64_t minDelayUs = 0;
    int64_t minDelayTimeUs = 0;
};

} // namespace Vonari
