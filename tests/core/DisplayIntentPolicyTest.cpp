/*
 * Runs a DisplayIntent against a FakeDisplay, with no server or client around it. A factory hands
 * the fake to the intent and keeps a raw pointer to it, so the tests can look at the policy or
 * change its state from outside, while the publish callback counts or records the states that go
 * out. One test covers the last client leaving under the option sets in its table; the other
 * follows one request's id through apply() and two polls.
 */
#include "support/FakeDisplay.h"
#include "support/LogCapture.h"

#include "core/CaptureWatchdog.h"
#include "core/DisplayIntent.h"
#include "core/ForcedOutputSize.h"
#include "core/FramePump.h"
#include "core/SessionRegistry.h"
#include "core/SharedCaptureTarget.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

// The display intent on its own, without clients: when the last client leaving takes the
// virtual display policy down, and the request id the published state carries.

namespace Vonari {
namespace {

struct LastClientCase
{
    const char* name;
    bool displayHelper;
    bool standalone;
    bool stopped;
    // googletest finds this by name and prints the case's name instead of its raw bytes.
    friend void PrintTo(const LastClientCase& c, std::ostream* out) { *out << c.name; }
};

// The policy is stopped when the display helper is on and standalone is off.
const LastClientCase kLastClientCases[] = {
    {"helper", true, false, true},
    {"standalone helper", true, true, false},
    {"no helper", false, false, false},
};

class DisplayIntentLastClient : public testing::TestWithParam<LastClientCase>
{
};

TEST_P(DisplayIntentLastClient, StopsThePolicyOnlyForTheDisplayHelper)
{
    const LastClientCase& c = GetParam();
    FramePump pump{Clock::steady()};
    SessionRegistry sessions(nullptr, nullptr);
    const ForcedOutputSize unforced;
    SharedCaptureTarget target;
    CaptureWatchdog capture(pump, nullptr, target, unforced, nullptr, Clock::steady());
    // Null until the factory runs inside ensureBackend(). The intent owns the object, and the test
    // still reads it after the last client is gone, so stopping must leave it alive.
    FakeDisplay* policy = nullptr;
    int changes = 0;
    DisplayIntent displays(
        [&policy] {
            auto display = std::make_unique<FakeDisplay>(FakeDisplay::Script{});
            policy = display.get();
            return display;
        },
        sessions, capture, [&changes] { ++changes; },
        {.helper = c.displayHelper, .standalone = c.standalone}, Clock::steady());

    ASSERT_TRUE(displays.ensureBackend());
    ASSERT_TRUE(policy->isRunning());
    displays.onLastClientGone();

    EXPECT_EQ(!policy->isRunning(), c.stopped);
    EXPECT_EQ(changes, c.stopped ? 1 : 0) << "a release publishes the reset state";
    EXPECT_TRUE(displays.state().settled);
    EXPECT_FALSE(displays.state().enabled);
}

INSTANTIATE_TEST_SUITE_P(Options, DisplayIntentLastClient, testing::ValuesIn(kLastClientCases));

// The published state carries the id of the request that produced it: the poll right after an
// apply hears nothing new, and a change the policy makes on its own later keeps the id.
TEST(DisplayIntentState, KeepsTheIdOfTheRequestThatProducedIt)
{
    FramePump pump{Clock::steady()};
    SessionRegistry sessions(nullptr, nullptr);
    const ForcedOutputSize unforced;
    SharedCaptureTarget target;
    CaptureWatchdog capture(pump, nullptr, target, unforced, nullptr, Clock::steady());
    FakeDisplay* policy = nullptr;
    std::vector<DisplayState> published;
    // The callback needs the intent while that is still being declared, so it goes through this
    // pointer, which must be set before the first publish.
    DisplayIntent* intent = nullptr;
    DisplayIntent displays(
        [&policy] {
            auto display = std::make_unique<FakeDisplay>(FakeDisplay::Script{});
            policy = display.get();
            return display;
        },
        sessions, capture, [&] { published.push_back(intent->state()); },
        {.helper = true, .standalone = true}, Clock::steady());
    intent = &displays;

    DisplayRequest request;
    request.requestId = 7;
    request.origin = "tray";
    request.enabled = true;
    const LogCapture console;
    ASSERT_TRUE(displays.apply(request));
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().requestId, 7u);
    EXPECT_TRUE(published.back().settled);
    // apply() may publish more than once, so later counts are measured from here.
    const size_t applied = published.size();
    displays.poll();
    EXPECT_EQ(published.size(), applied);
    EXPECT_FALSE(console.hasLine("[Server] display state changed underneath us: enabled=1 "
                                 "mirror=1 virtual=2147488009 target=4097"));

    // Starts from the fake's present state, so mirror is the one thing that differs.
    DisplayState moved = policy->state();
    moved.mirror = false;
    policy->publish(moved, FakeDisplay::kExtendedTarget);
    displays.poll();
    ASSERT_EQ(published.size(), applied + 1);
    EXPECT_EQ(published.back().requestId, 7u);
    EXPECT_TRUE(published.back().settled);
    EXPECT_FALSE(published.back().mirror);
}

} // namespace
} // namespace Vonari
