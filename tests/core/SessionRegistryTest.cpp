#include "support/MemoryLink.h"
#include "support/RecordingSessionHost.h"

#include "core/FramePump.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"
#include "base/ThreadCheck.h"
#include "core/SessionRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

// The registry's part in the process-wide resources: the fine timer resolution is held while
// any client is connected, and the memory the sessions freed goes back once the last has gone.
// The sessions here are never started; the registry's steps do not depend on their threads.

namespace Vonari {
namespace {

struct RegistryFixture
{
    // The steps the registry took, in order: "hold", "drop", "release".
    std::vector<std::string> steps;
    RecordingSessionHost host;
    FramePump pump{Clock::steady()};
    SessionRegistry sessions{[this](bool on) { steps.push_back(on ? "hold" : "drop"); },
                             [this] { steps.push_back("release"); }};

    Session* open()
    {
        SessionRegistry::Connection connection =
            SessionRegistry::prepare(std::make_unique<MemoryLink>(), host, pump, {},
                                     Clock::steady());
        Session* session = connection.session.get();
        sessions.add(std::move(connection));
        return session;
    }
};

TEST(SessionRegistry, LastClientGoneDropsTheTimerResolutionAndReleasesMemoryOnce)
{
    RegistryFixture fixture;
    Session* first = fixture.open();
    Session* second = fixture.open();
    EXPECT_EQ(fixture.sessions.count(), 2);

    SessionRegistry::Connection finished = fixture.sessions.take(first);
    ASSERT_EQ(finished.session.get(), first);
    fixture.sessions.close(finished);
    EXPECT_EQ(fixture.steps, (std::vector<std::string>{"hold", "hold"}))
        << "a client is still connected";

    SessionRegistry::Connection unknown = fixture.sessions.take(first);
    EXPECT_EQ(unknown.session, nullptr) << "a session is taken once";

    finished = fixture.sessions.take(second);
    fixture.sessions.close(finished);
    EXPECT_TRUE(fixture.sessions.empty());
    EXPECT_EQ(fixture.steps, (std::vector<std::string>{"hold", "hold", "drop", "release"}));
}

TEST(SessionRegistry, CloseAllReleasesOnlyWhenSessionsWereOpen)
{
    RegistryFixture fixture;
    fixture.sessions.closeAll();
    EXPECT_TRUE(fixture.steps.empty());

    fixture.open();
    fixture.open();
    fixture.sessions.closeAll();
    EXPECT_TRUE(fixture.sessions.empty());
    EXPECT_EQ(fixture.steps, (std::vector<std::string>{"hold", "hold", "drop", "release"}));
}

// The registry is the main thread's: a call from another thread is a fault the checking builds
// stop at once, rather than a race on its list.
TEST(SessionRegistryDeathTest, AnotherThreadsCallEndsTheProcess)
{
#if !VONARI_THREAD_CHECKS
    GTEST_SKIP() << "this build does not check threads";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SessionRegistry sessions({}, {});
            const auto nothing = [](IProtocol*) {};
            sessions.forEachSession(nothing);
            std::thread([&] { sessions.forEachSession(nothing); }).join();
        },
        "SessionRegistry: called from a thread other than its own\n");
}

} // namespace
} // namespace Vonari
