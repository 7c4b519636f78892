#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "core/CaptureTarget.h"
#include "core/SysDisplay.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace Vonari {

// A virtual display policy played by the test. Requests are acted on by the policy's own
// thread, as the platform's are; apply waits for that thread on the given clock, 15 seconds at
// most, or until stop. The test scripts what start and apply do, and may publish a state of
// the policy's own, as when the desktop changes underneath the server.
class FakeDisplay final : public SysDisplay
{
public:
    static constexpr int64_t kApplyLimitNs = 15'000'000'000;
    // The target ids every enabled state reports, and the display an extending virtual
    // monitor is captured through.
    static constexpr uint32_t kTargetId = 0x80001109;
    static constexpr uint32_t kPrimaryTargetId = 0x1001;
    static inline const CaptureTarget kExtendedTarget{false, 9, u"\\\\.\\DISPLAY9"};

    // What the policy's thread makes of a request.
    enum class Outcome {
        Applied,
        Refused, // acted on, nothing changed
        Hangs,   // never acted on until stop
    };

    struct Script
    {
        bool starts = true;
        Outcome outcome = Outcome::Applied;
    };

    explicit FakeDisplay(Script script, Clock& clock = Clock::steady());
    ~FakeDisplay() override;

    bool start() override;
    // Also takes the virtual monitor away: the state goes back to the reset one.
    void stop() override;
    bool apply(const DisplayRequest& request) override;
    DisplayRequest appliedRequest() override;
    DisplayState state() override;
    bool isRunning() override;
    bool stateChanged() override;
    CaptureTarget captureTarget() override;

    // A state the policy publishes of its own, with the display to capture.
    void publish(const DisplayState& state, const CaptureTarget& target);
    void setOutcome(Outcome outcome);

private:
    void serve();
    // Caller holds mutex.
    bool act(const DisplayRequest& request);

    Clock& clock;
    Mutex mutex;
    std::condition_variable wake; // a request or stop for the policy's thread
    std::condition_variable done; // a request acted on, for apply
    std::thread worker;
    Script script;
    bool running = false;
    bool stopping = false;
    std::optional<DisplayRequest> pending;
    uint64_t asked = 0;    // requests handed over
    uint64_t answered = 0; // the latest one acted on
    bool lastResult = false;
    DisplayRequest applied;
    DisplayState current;
    DisplayState reported;
    CaptureTarget target;
};

// The server's display policy factory in a test: a FakeDisplay made from the script, or, while
// a reason for its absence is set, none, with the reason printed as the platform's factory
// prints it. The server owns what it makes.
class FakeDisplayFactory
{
public:
    explicit FakeDisplayFactory(Clock& clock = Clock::steady()) : clock(clock) {}

    FakeDisplay::Script script;
    std::string unavailable;

    std::function<std::unique_ptr<SysDisplay>()> factory();
    // The policy made last, none before the first; it lives as long as the server that asked.
    FakeDisplay* made() const { return last; }
    int requests() const { return asked; }

private:
    Clock& clock;
    FakeDisplay* last = nullptr;
    int asked = 0;
};

} // namespace Vonari
