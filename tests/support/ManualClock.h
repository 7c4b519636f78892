#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "base/MutexLock.h"
#include "support/ManualTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Vonari {

// A clock that stands still until the test moves it. A waiter wakes at once when the time
// moves; notifications of its own condition variable reach it within a millisecond. A passing
// clock instead lets every wait run to its deadline at once, as a real wait that nothing ends
// early, and keeps how long each was. Pauses are waits like the others, unless they are to
// pass: then each passes at once, as on a passing clock, while the other waits stand. Its
// timers fall due as the time moves.
class ManualClock final : public Clock
{
public:
    enum class Waits { Stand, Pass };
    enum class Pauses { AsWaits, Pass };

    static constexpr int64_t kStartNs = 1'000'000'000;

    explicit ManualClock(Waits waits = Waits::Stand, int64_t startNs = kStartNs)
        : waits_(waits), now_(startNs)
    {
    }

    explicit ManualClock(Pauses pauses) : pauseMode_(pauses), now_(kStartNs) {}

    int64_t nowNs() override
    {
        MutexLock lock(mutex_);
        return now_;
    }

    void wait(MutexLock& waiterLock, std::condition_variable&, int64_t seenNow,
              int64_t deadlineNs) override
    {
        MutexLock lock(mutex_);
        ++waitsBegun_;
        latestSeen_ = seenNow;
        latestDeadline_ = deadlineNs;
        awaitedSeen_ = awaitedSeen_ || deadlineNs == awaitedDeadline_;
        if (waits_ == Waits::Pass) {
            pauses_.emplace_back(deadlineNs - seenNow);
            now_ = std::max(now_, deadlineNs);
            fireDueLocked();
            changed_.notify_all();
            return;
        }
        changed_.notify_all();
        waiterLock.native().unlock();
        changed_.wait_for(lock.native(), std::chrono::milliseconds(1), [&] {
            mutex_.assertHeld();
            return now_ != seenNow;
        });
        lock.unlock();
        waiterLock.native().lock();
    }

    void pause(std::chrono::nanoseconds length) override
    {
        if (pauseMode_ == Pauses::AsWaits) {
            Clock::pause(length);
            return;
        }
        {
            MutexLock lock(mutex_);
            pauses_.push_back(length);
        }
        advance(length);
    }

    void advance(int64_t ns)
    {
        MutexLock lock(mutex_);
        now_ += ns;
        fireDueLocked();
        changed_.notify_all();
    }

    void advance(std::chrono::nanoseconds duration) { advance(int64_t(duration.count())); }

    // Blocks until the waiter has tested what it waits for after this call began and has
    // decided to wait again at the current time: whatever was due by now, or notified before
    // the call, has been done. Two waits, as the first may have begun on a test made before
    // the call. For a clock with a single waiting thread; false after five seconds.
    bool settle()
    {
        MutexLock lock(mutex_);
        const uint64_t before = waitsBegun_;
        return changed_.wait_for(lock.native(), std::chrono::seconds(5), [&] {
            mutex_.assertHeld();
            return waitsBegun_ >= before + 2 && latestSeen_ >= now_;
        });
    }

    // Blocks until a wait begins for exactly this deadline, which tells one waiter apart from
    // the others on the clock; false after five seconds.
    bool awaitDeadline(int64_t deadlineNs)
    {
        MutexLock lock(mutex_);
        awaitedDeadline_ = deadlineNs;
        awaitedSeen_ = false;
        return changed_.wait_for(lock.native(), std::chrono::seconds(5), [&] {
            mutex_.assertHeld();
            return awaitedSeen_;
        });
    }

    // The same, for a wait of that long from the clock's present time.
    bool awaitWaitOf(std::chrono::nanoseconds duration)
    {
        return awaitDeadline(nowNs() + int64_t(duration.count()));
    }

    // The deadline of the latest wait.
    int64_t deadline()
    {
        MutexLock lock(mutex_);
        return latestDeadline_;
    }

    std::unique_ptr<Timer> createTimer(QObject* context, Timer::Shots shots,
                                       std::function<void()> fired) override
    {
        return std::make_unique<ManualTimer>(*this, context, shots, std::move(fired));
    }

    // The timers' side. A start due at once (interval 0) is posted at once.
    void arm(ManualTimer& timer, std::chrono::milliseconds interval, bool repeat)
    {
        MutexLock lock(mutex_);
        disarmLocked(timer);
        const int64_t intervalNs =
            std::max<int64_t>(std::chrono::nanoseconds(interval).count(), 0);
        const uint64_t round = ++rounds_;
        armed_.push_back({&timer, now_ + intervalNs, intervalNs, repeat, round});
        latestRounds_[&timer] = round;
        fireDueLocked();
    }

    void disarm(const ManualTimer& timer)
    {
        MutexLock lock(mutex_);
        disarmLocked(timer);
    }

    bool isArmed(const ManualTimer& timer)
    {
        MutexLock lock(mutex_);
        return std::ranges::any_of(armed_,
                                   [&](const Armed& entry) { return entry.timer == &timer; });
    }

    // Whether a started timer falls due exactly that long from now, which tells one timer
    // apart from the others on the clock.
    bool timerDueIn(std::chrono::nanoseconds duration)
    {
        MutexLock lock(mutex_);
        const int64_t due = now_ + int64_t(duration.count());
        return std::ranges::any_of(armed_, [&](const Armed& entry) { return entry.dueNs == due; });
    }

    // Whether the run posted in that round is still due: the timer was neither stopped nor
    // started afresh since.
    bool takeRun(const ManualTimer& timer, uint64_t round)
    {
        MutexLock lock(mutex_);
        const auto found = latestRounds_.find(&timer);
        return found != latestRounds_.end() && found->second == round;
    }

    // How long each wait of a passing clock, or each passing pause, lasted, in the order they
    // began.
    std::vector<std::chrono::nanoseconds> pauses()
    {
        MutexLock lock(mutex_);
        return pauses_;
    }

private:
    struct Armed
    {
        ManualTimer* timer;
        int64_t dueNs;
        int64_t intervalNs;
        bool repeat;
        uint64_t round;
    };

    void disarmLocked(const ManualTimer& timer) REQUIRES(mutex_)
    {
        std::erase_if(armed_, [&](const Armed& entry) { return entry.timer == &timer; });
        latestRounds_.erase(&timer);
    }

    // Posts every run due by now; a repeating timer falls due next at the first of its
    // intervals after now, as a real one that missed some does not run them all.
    void fireDueLocked() REQUIRES(mutex_)
    {
        for (auto entry = armed_.begin(); entry != armed_.end();) {
            if (entry->dueNs > now_) {
                ++entry;
                continue;
            }
            entry->timer->post(entry->round);
            if (!entry->repeat) {
                entry = armed_.erase(entry);
                continue;
            }
            const int64_t step = std::max<int64_t>(entry->intervalNs, 1);
            entry->dueNs += ((now_ - entry->dueNs) / step + 1) * step;
            ++entry;
        }
    }

    const Waits waits_ = Waits::Stand;
    const Pauses pauseMode_ = Pauses::AsWaits;
    Mutex mutex_;
    std::condition_variable changed_;
    int64_t now_ GUARDED_BY(mutex_);
    uint64_t waitsBegun_ GUARDED_BY(mutex_) = 0;
    int64_t latestSeen_ GUARDED_BY(mutex_) = 0;
    int64_t latestDeadline_ GUARDED_BY(mutex_) = 0;
    int64_t awaitedDeadline_ GUARDED_BY(mutex_) = -1;
    bool awaitedSeen_ GUARDED_BY(mutex_) = false;
    std::vector<std::chrono::nanoseconds> pauses_ GUARDED_BY(mutex_);
    std::vector<Armed> armed_ GUARDED_BY(mutex_);
    // Each started timer's latest round; a stopped one has none.
    std::map<const ManualTimer*, uint64_t> latestRounds_ GUARDED_BY(mutex_);
    uint64_t rounds_ GUARDED_BY(mutex_) = 0;
};

} // namespace Vonari
