#pragma once

#include <functional>

namespace Vonari {

// One thread's reference on the 1 ms system timer resolution: held while its flag is set,
// dropped at the latest when it is destroyed. The platform counts the references through
// request (true takes one, false drops one); without it the holder only keeps its flag.
class TimerResolutionHold
{
public:
    explicit TimerResolutionHold(std::function<void(bool take)> request = {});
    ~TimerResolutionHold();

    TimerResolutionHold(const TimerResolutionHold&) = delete;
    TimerResolutionHold& operator=(const TimerResolutionHold&) = delete;

    void set(bool on);
    void release();

private:
    std::function<void(bool take)> request;
    bool held = false;
};

} // namespace Vonari
