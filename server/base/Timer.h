#pragma once

#include <chrono>

namespace Vonari {

// A timer a Clock made: it calls its action on the thread of the object it was made for, in
// that thread's event loop, once the interval has passed on the clock, and again after every
// further interval while it repeats. Started, stopped and asked on that thread only.
class Timer
{
public:
    enum class Shots { Once, Repeat };

    virtual ~Timer() = default;

    // Starts the timer afresh, whether or not it ran.
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The interval of the latest start; 0 before the first.
    virtual std::chrono::milliseconds interval() const = 0;
};

} // namespace Vonari
