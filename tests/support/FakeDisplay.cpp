/*
 * Plays a display that answers requests as its script says, on a worker thread. apply() leaves a
 * request in pending and waits on done; serve() picks it up, has act() set the state and target,
 * and answers through lastResult and answered. One mutex guards what the threads share, and stop()
 * ends both the worker and a waiting apply().
 */
#include "support/FakeDisplay.h"

#include "base/Log.h"

#include <utility>

namespace Vonari {

FakeDisplay::FakeDisplay(Script script, Clock& clock) : clock(clock), script(std::move(script))
{
}

FakeDisplay::~FakeDisplay()
{
    // Destroying a std::thread that is still joinable terminates the process.
    stop();
}

bool FakeDisplay::start()
{
    MutexLock lock(mutex);
    if (!script.starts)
        return false;
    if (!running) {
        running = true;
        stopping = false;
        worker = std::thread([this] { serve(); });
    }
    return true;
}

void FakeDisplay::stop()
{
    // Moved out under the lock but joined after it: the worker needs the mutex to wake and return,
    // so joining while holding it would deadlock.
    std::thread ending;
    {
        MutexLock lock(mutex);
        if (!running)
            return;
        running = false;
        stopping = true;
        pending.reset();
        current = DisplayState{};
        target = CaptureTarget{};
        ending = std::move(worker);
    }
    wake.notify_all();
    done.notify_all();
    ending.join();
}

bool FakeDisplay::apply(const DisplayRequest& request)
{
    MutexLock lock(mutex);
    if (!running)
        return false;
    // A newer request replaces one not yet picked up. If 4 and 5 both arrive before the worker
    // wakes, it acts on 5 only and sets answered to 5, so both callers return with that result.
    const uint64_t ticket = ++asked;
    pending = request;
    wake.notify_all();
    const int64_t deadline = clock.nowNs() + kApplyLimitNs;
    // A stop meanwhile ends the wait too: the request will never be acted on.
    clock.waitUntil(lock, done, deadline, [&] { return answered >= ticket || !running; });
    // False as well when the time limit or a stop came before an answer.
    return answered >= ticket && lastResult;
}

void FakeDisplay::serve()
{
    MutexLock lock(mutex);
    for (;;) {
        wake.wait(lock.native(), [&] { return stopping || pending.has_value(); });
        // Checked before pending, so a stop wins over a waiting request.
        if (stopping)
            return;
        const DisplayRequest request = *pending;
        pending.reset();
        const uint64_t ticket = asked;
        // Never answers, so apply() runs into its limit. A later setOutcome() does not revive this
        // worker; only stop() and a new start() do.
        if (script.outcome == Outcome::Hangs) {
            wake.wait(lock.native(), [&] { return stopping; });
            return;
        }
        lastResult = act(request);
        answered = ticket;
        done.notify_all();
    }
}

bool FakeDisplay::act(const DisplayRequest& request)
{
    // Returns before any change, so a refused request leaves the earlier state, target and applied
    // request standing.
    if (script.outcome == Outcome::Refused)
        return false;
    applied = request;
    // Starts from defaults, so nothing of the previous request remains; for a disabling request
    // that is the whole result.
    current = DisplayState{};
    target = CaptureTarget{};
    if (!request.enabled)
        return true;
    current.enabled = true;
    current.width = request.width;
    current.height = request.height;
    current.hidpi = request.hidpi;
    current.mirror = request.mirror;
    current.scale = request.scale;
    current.targetId = kTargetId;
    current.primaryTargetId = kPrimaryTargetId;
    // A mirroring display keeps the default target set above.
    if (!request.mirror)
        target = kExtendedTarget;
    return true;
}

DisplayRequest FakeDisplay::appliedRequest()
{
    MutexLock lock(mutex);
    return applied;
}

DisplayState FakeDisplay::state()
{
    MutexLock lock(mutex);
    return current;
}

bool FakeDisplay::isRunning()
{
    MutexLock lock(mutex);
    return running;
}

bool FakeDisplay::stateChanged()
{
    MutexLock lock(mutex);
    // Compared with the state at the previous call, so each change is reported once, and one
    // undone between two calls not at all.
    const bool changed = !(current == reported);
    reported = current;
    return changed;
}

CaptureTarget FakeDisplay::captureTarget()
{
    MutexLock lock(mutex);
    return target;
}

void FakeDisplay::publish(const DisplayState& state, const CaptureTarget& display)
{
    MutexLock lock(mutex);
    current = state;
    target = display;
}

void FakeDisplay::setOutcome(Outcome outcome)
{
    MutexLock lock(mutex);
    script.outcome = outcome;
}

std::function<std::unique_ptr<SysDisplay>()> FakeDisplayFactory::factory()
{
    // Captures this, so the factory object must outlive the function it returns.
    return [this]() -> std::unique_ptr<SysDisplay> {
        ++asked;
        if (!unavailable.empty()) {
            // As the platform's factory says why it has no display.
            logOutput("%s", unavailable.c_str());
            return nullptr;
        }
        auto display = std::make_unique<FakeDisplay>(script, clock);
        // Does not own the display: the pointer dangles once the caller destroys it.
        last = display.get();
        return display;
    };
}

} // namespace Vonari
