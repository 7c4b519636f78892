#include "support/FakeDisplay.h"

#include "core/CaptureWatchdog.h"
#include "core/DisplayIntent.h"
#include "core/ForcedOutputSize.h"
#include "core/FramePump.h"
#include "core/SessionRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// The display intent on its own, without clients: when the last client leaving takes the
// virtual display policy down.

namespace Vonari {
namespace {

struct LastClientCase
{
    const char* name;
    bool displayHelper;
    bool standalone;
    bool stopped;
    friend void PrintTo(const LastClientCase& c, std::ostream* out) { *out << c.name; }
};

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
    FramePump pump;
    SessionRegistry sessions(nullptr, nullptr);
    const ForcedOutputSize unforced;
    CaptureWatchdog capture(pump, nullptr, unforced, nullptr, Clock::steady());
    FakeDisplay* policy = nullptr;
    int changes = 0;
    DisplayIntent displays(
        [&policy] {
            auto display = std::make_unique<FakeDisplay>(FakeDisplay::Script{});
            policy = display.get();
            return display;
        },
        sessions, capture, [&changes] { ++changes; },
        {.helper = c.displayHelper, .standalone = c.standalone});

    ASSERT_TRUE(displays.ensureBackend());
    ASSERT_TRUE(policy->isRunning());
    displays.onLastClientGone();

    EXPECT_EQ(!policy->isRunning(), c.stopped);
    EXPECT_EQ(changes, c.stopped ? 1 : 0) << "a release publishes the reset state";
    EXPECT_TRUE(displays.state().settled);
    EXPECT_FALSE(displays.state().enabled);
}

INSTANTIATE_TEST_SUITE_P(Options, DisplayIntentLastClient, testing::ValuesIn(kLastClientCases));

} // namespace
} // namespace Vonari
