#include "support/WaitUntil.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

struct Call
{
    int routine;
    DWORD ctrlType;
    std::thread::id thread;
};

// What the routines saw, written on the console's thread.
class CallLog
{
public:
    void add(const Call& call)
    {
        std::lock_guard guard(lock);
        calls.push_back(call);
    }

    std::vector<Call> snapshot() const
    {
        std::lock_guard guard(lock);
        return calls;
    }

    // The ids of the first `count` calls, once that many have been made; empty if they never are.
    std::vector<int> waitForRoutines(size_t count) const
    {
        if (!waitUntil([&] { return snapshot().size() >= count; }))
            return {};
        std::vector<int> ids;
        for (const Call& call : snapshot())
            ids.push_back(call.routine);
        ids.resize(count);
        return ids;
    }

private:
    mutable std::mutex lock;
    std::vector<Call> calls;
};

CallLog* callLog = nullptr;

// A routine that records its call and gives the answer it is made with.
template <int Id, BOOL Answer>
BOOL WINAPI routine(DWORD ctrlType)
{
    callLog->add({Id, ctrlType, std::this_thread::get_id()});
    return Answer;
}

BOOL WINAPI removesItself(DWORD ctrlType)
{
    callLog->add({9, ctrlType, std::this_thread::get_id()});
    return SetConsoleCtrlHandler(removesItself, FALSE);
}

void (*disposition(int number))(int)
{
    struct sigaction action = {};
    sigaction(number, nullptr, &action);
    return action.sa_handler;
}

class ConsoleControl : public testing::Test
{
protected:
    void SetUp() override { callLog = &calls; }

    // The routines go, and the process's signals are as before; every test has waited for the
    // events it raised, so none is left to find the list empty and end the process.
    void TearDown() override
    {
        for (PHANDLER_ROUTINE added : routines)
            SetConsoleCtrlHandler(added, FALSE);
        SetConsoleCtrlHandler(nullptr, FALSE);
        EXPECT_EQ(disposition(SIGINT), SIG_DFL);
        EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
        callLog = nullptr;
    }

    void add(PHANDLER_ROUTINE added)
    {
        ASSERT_EQ(SetConsoleCtrlHandler(added, TRUE), TRUE);
        routines.push_back(added);
    }

    BOOL remove(PHANDLER_ROUTINE removed)
    {
        const auto found = std::find(routines.rbegin(), routines.rend(), removed);
        if (found != routines.rend())
            routines.erase(std::next(found).base());
        return SetConsoleCtrlHandler(removed, FALSE);
    }

    CallLog calls;
    std::vector<PHANDLER_ROUTINE> routines;
};

struct SignalCase
{
    int signal;
    DWORD ctrlType;
};

constexpr SignalCase kSignalCases[] = {
    {SIGINT, CTRL_C_EVENT},
    {SIGTERM, CTRL_BREAK_EVENT},
};

TEST_F(ConsoleControl, ASignalReachesTheRoutineAsItsEventOnAThreadOfItsOwn)
{
    add(routine<1, TRUE>);
    for (size_t i = 0; i < std::size(kSignalCases); ++i) {
        const SignalCase& signalCase = kSignalCases[i];
        SCOPED_TRACE(signalCase.signal);
        raise(signalCase.signal);
        ASSERT_EQ(calls.waitForRoutines(i + 1).size(), i + 1);
        const Call call = calls.snapshot()[i];
        EXPECT_EQ(call.ctrlType, signalCase.ctrlType);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
}

TEST_F(ConsoleControl, RoutinesAreCalledLastAddedFirstUntilOneReturnsTrue)
{
    add(routine<1, TRUE>);
    add(routine<2, FALSE>);
    add(routine<3, FALSE>);
    raise(SIGTERM);
    EXPECT_EQ(calls.waitForRoutines(3), (std::vector<int>{3, 2, 1}));

    // Had the search gone on past routine 4, the second event's call would not follow the
    // first's.
    add(routine<4, TRUE>);
    raise(SIGTERM);
    raise(SIGINT);
    EXPECT_EQ(calls.waitForRoutines(5), (std::vector<int>{3, 2, 1, 4, 4}));
}

TEST_F(ConsoleControl, ARemovedRoutineIsCalledNoMore)
{
    add(routine<1, TRUE>);
    add(routine<2, TRUE>);
    EXPECT_EQ(remove(routine<2, TRUE>), TRUE);
    EXPECT_EQ(remove(routine<2, TRUE>), FALSE);
    raise(SIGINT);
    EXPECT_EQ(calls.waitForRoutines(1), (std::vector<int>{1}));

    // From inside its own call, on the console's thread, without waiting on itself.
    add(removesItself);
    raise(SIGINT);
    raise(SIGINT);
    EXPECT_EQ(calls.waitForRoutines(3), (std::vector<int>{1, 9, 1}));
}

TEST_F(ConsoleControl, IgnoringCtrlCLeavesItToTheKernelAndKeepsOtherEvents)
{
    add(routine<1, TRUE>);
    ASSERT_EQ(SetConsoleCtrlHandler(nullptr, TRUE), TRUE);
    // Ignored by the kernel, so that processes started from here ignore it too.
    EXPECT_EQ(disposition(SIGINT), SIG_IGN);
    // The handler runs inside raise, so a caught SIGINT would be queued ahead of the SIGTERM.
    raise(SIGINT);
    raise(SIGTERM);
    ASSERT_EQ(calls.waitForRoutines(1), (std::vector<int>{1}));
    EXPECT_EQ(calls.snapshot()[0].ctrlType, DWORD(CTRL_BREAK_EVENT));

    ASSERT_EQ(SetConsoleCtrlHandler(nullptr, FALSE), TRUE);
    raise(SIGINT);
    ASSERT_EQ(calls.waitForRoutines(2).size(), 2u);
    EXPECT_EQ(calls.snapshot()[1].ctrlType, DWORD(CTRL_C_EVENT));
}

TEST(ConsoleControlDeathTest, AnEventNoRoutineTakesEndsTheProcessByItsSignal)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, without this one's thread
    for (const SignalCase& signalCase : kSignalCases) {
        EXPECT_EXIT(
            {
                CallLog declined;
                callLog = &declined;
                SetConsoleCtrlHandler(routine<1, FALSE>, TRUE);
                raise(signalCase.signal);
                // Only a time limit: the console's thread ends the process long before.
                std::this_thread::sleep_for(std::chrono::seconds(20));
                std::exit(0);
            },
            testing::KilledBySignal(signalCase.signal), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
} // namespace Vonari
