#include "support/FreshProcess.h"

#include "program/Shutdown.h"
#include "program/StopSignalRelay.h"

#include <sim/ConsoleEvents.h>
#include <windows.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kRelayPatienceMs = 20'000;
constexpr int kStopPollMs = 100;

// How the system asks the process to stop.
struct SystemStop
{
    const char* name;
    void (*raise)();
};

void PrintTo(const SystemStop& stop, std::ostream* out)
{
    *out << stop.name;
}

class StopSignalRelayTest : public testing::TestWithParam<SystemStop>
{
};

// Exit code 0 comes only from the end of the orderly shutdown. After a close, log-off or
// shutdown the system ends the process, by a signal here, as soon as the handler or the window
// it told returns: one that did not hold on would cut the shutdown short. The process has
// user32.dll, as the server has, so log-off and shutdown reach its windows alone.
TEST_P(StopSignalRelayTest, TheEventEndsTheProcessThroughTheOrderlyShutdown)
{
    void (*const raise)() = GetParam().raise;
    runInFreshProcess([raise] {
        // The shutdown's lines are for the server program's own tests to check.
        ASSERT_NE(std::freopen("/dev/null", "w", stdout), nullptr);
        StopSignalRelay relay(false);
        // The stop poll takes the request to the main thread, as the serving program's does.
        QTimer stopPoll;
        QObject::connect(&stopPoll, &QTimer::timeout, [] { takeStopRequests(); });
        stopPoll.start(kStopPollMs);
        raise();
        QTimer::singleShot(kRelayPatienceMs, [] { QCoreApplication::exit(); });
        QCoreApplication::exec();
        ADD_FAILURE() << "no shutdown ended the process";
    });
}

const SystemStop kSystemStops[] = {
    {"CtrlC", [] { sim::raiseConsoleEvent(CTRL_C_EVENT); }},
    {"CtrlBreak", [] { sim::raiseConsoleEvent(CTRL_BREAK_EVENT); }},
    {"ConsoleClosed", [] { sim::raiseConsoleEvent(CTRL_CLOSE_EVENT); }},
    {"LogOff", [] { sim::endSession(sim::SessionEnd::logOff); }},
    {"SystemShutdown", [] { sim::endSession(sim::SessionEnd::shutdown); }},
};

INSTANTIATE_TEST_SUITE_P(Events, StopSignalRelayTest, testing::ValuesIn(kSystemStops),
                         [](const testing::TestParamInfo<SystemStop>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Vonari
