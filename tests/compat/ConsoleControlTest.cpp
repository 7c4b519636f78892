#include "base/WideString.h"
#include "support/FreshProcess.h"
#include "support/WaitUntil.h"

#include <sim/ConsoleEvents.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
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

// Runs the body in a fresh copy of the test binary, without this process's console thread, and
// expects that process to end by the signal, with what it wrote on standard error. The body
// starts with hang-ups at their default, as a program started from a terminal does, whatever
// this run does with them.
template <typename Body>
void expectEndedBySignal(Body body, int number,
                         const testing::Matcher<const std::string&>& standardError = testing::_)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_DFL);
            body();
        },
        testing::KilledBySignal(number), standardError);
    GTEST_FLAG_SET(death_test_style, style);
}

// Only a time limit for a process that an event ends long before; exit code 3 says it did not.
[[noreturn]] void awaitTheEnd()
{
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(3);
}

// In a fresh process, whose parent shows only its standard error.
[[noreturn]] void failTheProcess(const char* why)
{
    std::fputs(why, stderr);
    std::_Exit(2);
}

TEST(ConsoleControlDeathTest, AnEventNoRoutineTakesEndsTheProcessByItsSignal)
{
    for (const SignalCase& signalCase : kSignalCases) {
        expectEndedBySignal(
            [&] {
                CallLog declined;
                callLog = &declined;
                SetConsoleCtrlHandler(routine<1, FALSE>, TRUE);
                raise(signalCase.signal);
                awaitTheEnd();
            },
            signalCase.signal);
    }
}

std::thread::id mainThread;

// Holds the close until the console has dealt with a further hang-up and a Ctrl+C raised
// meanwhile: the Ctrl+C reaches the routine, the hang-up is no second close.
BOOL WINAPI closeThatRaisesMore(DWORD ctrlType)
{
    callLog->add({2, ctrlType, std::this_thread::get_id()});
    if (ctrlType != CTRL_CLOSE_EVENT)
        return TRUE;
    raise(SIGHUP);
    raise(SIGINT);
    if (callLog->waitForRoutines(2).empty())
        failTheProcess("no Ctrl+C reached the routines while the close ran\n");
    const std::vector<Call> calls = callLog->snapshot();
    if (calls.size() != 2 || calls[0].ctrlType != CTRL_CLOSE_EVENT
        || calls[1].ctrlType != CTRL_C_EVENT)
        failTheProcess("the second hang-up was taken as a second close\n");
    if (calls[0].thread == calls[1].thread || calls[0].thread == mainThread)
        failTheProcess("the close ran on a thread of another event\n");
    return TRUE;
}

// The grace is far off, so only the routine's return can end the process in time.
TEST(ConsoleControlDeathTest, AHangUpClosesTheConsoleOnAThreadOfItsOwnAndItsReturnEndsTheProcess)
{
    expectEndedBySignal(
        [] {
            sim::setClockFactor(0.001);
            mainThread = std::this_thread::get_id();
            CallLog calls;
            callLog = &calls;
            SetConsoleCtrlHandler(closeThatRaisesMore, TRUE);
            raise(SIGHUP);
            awaitTheEnd();
        },
        SIGHUP);
}

// Closing the console, logging off and shutting down. The host has no signal for the last two;
// the system's termination ends the process by SIGKILL. The session's end reaches the routines
// of a process without user32.dll.
struct EndingCase
{
    const char* name;
    void (*begin)();
    int endingSignal;
};

const EndingCase kEndingCases[] = {
    {"close", [] { raise(SIGHUP); }, SIGHUP},
    {"log-off",
     [] {
         sim::removeModule(u"user32.dll");
         sim::endSession(sim::SessionEnd::logOff);
     },
     SIGKILL},
    {"shutdown",
     [] {
         sim::removeModule(u"user32.dll");
         sim::endSession(sim::SessionEnd::shutdown);
     },
     SIGKILL},
};

BOOL WINAPI holdsOn(DWORD)
{
    awaitTheEnd();
}

// What the routine does with the event, and how fast the clock runs that times the system's
// grace: so slow that only the routine's return ends the process in time, or so fast that the
// grace ends a routine that holds on.
struct RoutineCase
{
    const char* name;
    PHANDLER_ROUTINE routine;
    double clockFactor;
};

const RoutineCase kRoutineCases[] = {
    {"takes it", routine<1, TRUE>, 0.001},
    {"declines it", routine<1, FALSE>, 0.001},
    {"holds on past the grace", holdsOn, 1000},
};

TEST(ConsoleControlDeathTest, AnEndingEventEndsTheProcessWhateverTheRoutineDoes)
{
    for (const EndingCase& ending : kEndingCases) {
        for (const RoutineCase& routineCase : kRoutineCases) {
            SCOPED_TRACE(testing::Message() << ending.name << ", " << routineCase.name);
            expectEndedBySignal(
                [&] {
                    sim::setClockFactor(routineCase.clockFactor);
                    CallLog calls;
                    callLog = &calls;
                    SetConsoleCtrlHandler(routineCase.routine, TRUE);
                    ending.begin();
                    awaitTheEnd();
                },
                ending.endingSignal);
        }
    }
}

// What reached the process of the session's end, told on standard error as it comes, since the
// end leaves nothing else behind.
void tell(const char* who, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::fprintf(stderr, "%s: %u %llu %llx\n", who, message,
                 static_cast<unsigned long long>(wParam), static_cast<unsigned long long>(lParam));
}

LRESULT CALLBACK topLevelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION)
        tell("top-level", message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK messageOnlyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION)
        tell("message-only", message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

BOOL WINAPI tellsItsEvent(DWORD ctrlType)
{
    tell("routine", ctrlType, 0, 0);
    return TRUE;
}

// A top-level and a message-only window on a thread that reads its queue until the process
// ends; answers once both exist.
void openWindows()
{
    constexpr std::pair<const WCHAR*, WNDPROC> kClasses[] = {
        {W("SessionTopLevel"), &topLevelProcedure},
        {W("SessionMessageOnly"), &messageOnlyProcedure},
    };
    for (const auto& [name, procedure] : kClasses) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.lpszClassName = name;
        if (RegisterClassW(&windowClass) == 0)
            failTheProcess("no window class\n");
    }
    std::atomic<bool> open{false};
    std::thread([&open] {
        const bool made =
            CreateWindowExW(0, W("SessionTopLevel"), W(""), 0, 0, 0, 0, 0, nullptr, nullptr,
                            nullptr, nullptr) != nullptr &&
            CreateWindowExW(0, W("SessionMessageOnly"), W(""), 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, nullptr, nullptr) != nullptr;
        if (!made)
            failTheProcess("no windows\n");
        open.store(true);
        for (MSG message; GetMessageW(&message, nullptr, 0, 0) > 0;)
            DispatchMessageW(&message);
    }).detach();
    if (!waitUntil([&] { return open.load(); }))
        failTheProcess("the windows never opened\n");
}

struct SessionEndCase
{
    const char* name;
    sim::SessionEnd end;
    bool user32Loaded;
    const char* told;
};

const SessionEndCase kSessionEndCases[] = {
    {"log-off", sim::SessionEnd::logOff, true,
     "top-level: 17 0 80000000\ntop-level: 22 1 80000000\n"},
    {"shutdown", sim::SessionEnd::shutdown, true, "top-level: 17 0 0\ntop-level: 22 1 0\n"},
    {"log-off without user32.dll", sim::SessionEnd::logOff, false,
     "top-level: 17 0 80000000\ntop-level: 22 1 80000000\nroutine: 5 0 0\n"},
    {"shutdown without user32.dll", sim::SessionEnd::shutdown, false,
     "top-level: 17 0 0\ntop-level: 22 1 0\nroutine: 6 0 0\n"},
};

// The session's end asks the top-level windows and no message-only one; the console routines
// hear of it only in a process that has not loaded user32.dll, as Windows keeps it from those
// that have.
TEST(ConsoleControlDeathTest, TheSessionsEndReachesTopLevelWindowsAndTheRoutinesOnlyWithoutUser32)
{
    for (const SessionEndCase& sessionCase : kSessionEndCases) {
        SCOPED_TRACE(sessionCase.name);
        expectEndedBySignal(
            [&] {
                if (!sessionCase.user32Loaded)
                    sim::removeModule(u"user32.dll");
                openWindows();
                SetConsoleCtrlHandler(tellsItsEvent, TRUE);
                sim::endSession(sessionCase.end);
                awaitTheEnd();
            },
            SIGKILL, testing::StrEq(sessionCase.told));
    }
}

TEST(ConsoleControlFreshProcess, StartedWithHangUpsIgnoredTheProcessHasNoConsoleToClose)
{
    runInFreshProcess([] {
        signal(SIGHUP, SIG_IGN); // as nohup starts a program
        CallLog calls;
        callLog = &calls;
        ASSERT_EQ(SetConsoleCtrlHandler(routine<1, TRUE>, TRUE), TRUE);
        EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
        // Were the hang-up caught, its close would come first and end the process.
        raise(SIGHUP);
        raise(SIGINT);
        ASSERT_EQ(calls.waitForRoutines(1), (std::vector<int>{1}));
        EXPECT_EQ(calls.snapshot()[0].ctrlType, DWORD(CTRL_C_EVENT));
        SetConsoleCtrlHandler(routine<1, TRUE>, FALSE);
        callLog = nullptr;
    });
}

// Log-off and shutdown come only with the session's end.
TEST(ConsoleControlEvents, AValueThatIsNoConsoleEventIsRefused)
{
    for (const DWORD value : {DWORD(3), DWORD(CTRL_LOGOFF_EVENT), DWORD(CTRL_SHUTDOWN_EVENT)})
        EXPECT_THROW(sim::raiseConsoleEvent(value), std::invalid_argument) << value;
}

} // namespace
} // namespace Vonari
