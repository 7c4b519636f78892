#pragma once

#include <cstdint>

namespace Vonari {

// How many bytes a session lets be outstanding on its link before it sends another update:
// enough to keep the link busy, not so many that a queue builds up in front of the client.
struct SendBudget
{
    static constexpr int64_t kFloorBytes = 32768;
    static constexpr int64_t kCeilingBytes = 4194304;
    static constexpr int64_t kMinDelayLifetimeUs = 10'000'000;

    int64_t budget = kFloorBytes;  // bytes
    int64_t estimate = 0;          // moving average of one update's size, bytes
    int64_t minDelay = 0;          // smallest recent round-trip time, microseconds
    int64_t minDelayTime = 0;      // steady clock when minDelay was taken, microseconds

    void update(int64_t outstanding, int64_t rttMicros, int64_t nowMicros);
    void feed(int64_t updateBytes);
    void clamp();
};

// The queueing delay above the smallest round-trip time at which the budget shrinks:
// VO_QUEUE_US, read once per process, else 20,000 microseconds.
int64_t queueingTargetUs();

// VO_QUEUE_US's value as a decimal integer; text that is no number gives 0, no text the default.
int64_t parseQueueingTarget(const char* text);

} // namespace Vonari
