#include "support/FreshProcess.h"

#include "program/StopSignalRelay.h"

#include <sim/ConsoleEvents.h>
#include <windows.h>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kRelayPatienceMs = 20'000;

struct ConsoleStop
{
    const char* name;
    DWORD ctrlType;
};

class StopSignalRelayTest : public testing::TestWithParam<ConsoleStop>
{
};

// Exit code 0 comes only from the end of the orderly shutdown. After a close, log-off or
// shutdown the system ends the process, by a signal here, as soon as the handler returns: a
// handler that did not hold on would cut the shutdown short.
TEST_P(StopSignalRelayTest, TheEventEndsTheProcessThroughTheOrderlyShutdown)
{
    const DWORD ctrlType = GetParam().ctrlType;
    runInFreshProcess([ctrlType] {
        // The shutdown's lines are for the server program's own tests to check.
        ASSERT_NE(std::freopen("/dev/null", "w", stdout), nullptr);
        StopSignalRelay relay(false);
        sim::raiseConsoleEvent(ctrlType);
        QTimer::singleShot(kRelayPatienceMs, [] { QCoreApplication::exit(); });
        QCoreApplication::exec();
        ADD_FAILURE() << "no shutdown ended the process";
    });
}

const ConsoleStop kConsoleStops[] = {
    {"CtrlC", CTRL_C_EVENT},
    {"CtrlBreak", CTRL_BREAK_EVENT},
    {"ConsoleClosed", CTRL_CLOSE_EVENT},
    {"LogOff", CTRL_LOGOFF_EVENT},
    {"SystemShutdown", CTRL_SHUTDOWN_EVENT},
};

INSTANTIATE_TEST_SUITE_P(Events, StopSignalRelayTest, testing::ValuesIn(kConsoleStops),
                         [](const testing::TestParamInfo<ConsoleStop>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Vonari
