/*
 * Checks which calls enableDpiAwareness() makes, in what order, and which awareness the process
 * ends with. Each table row arranges a simulated machine, and the parameterized test runs that row
 * in a fresh process and compares the recorded calls with the expected ones. A separate test
 * changes the modules between two calls to show that the first lookup is kept.
 */
#include "program/CrashHandler.h"

#include "support/FreshProcess.h"

#include <sim/Modules.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using sim::ModulePlace;

constexpr char kContextCall[] = "SetProcessDpiAwarenessContext(-4)";
constexpr char kShcoreCall[] = "SetProcessDpiAwareness(2)";
constexpr char kSystemAwareCall[] = "SetProcessDPIAware()";

struct DpiCase
{
    // Also the suffix of the generated test's name, so it must be unique and free of spaces and
    // punctuation.
    const char* name;
    // Makes the machine, starting from a current Windows.
    void (*arrange)();
    // Holds the calls that failed as well as the one that took, in order. When the context call
    // does not know version 2, the list is that call and then shcore's; when the awareness is
    // already set, all three are tried and it stays -2.
    std::vector<std::string> calls;
    // Numbered like the Windows awareness contexts: -4 is per monitor version 2, -3 per monitor,
    // -2 system aware. The row where no call is offered expects 0.
    intptr_t awareness;
};

// googletest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the row.
void PrintTo(const DpiCase& row, std::ostream* out)
{
    *out << row.name;
}

const DpiCase kDpiCases[] = {
    {"CurrentWindows", [] {}, {kContextCall}, -4},
    {"User32NotLoadedYet",
     [] {
         sim::setModule(u"user32.dll", ModulePlace::SystemFolder,
                        {"SetProcessDpiAwarenessContext", "SetProcessDPIAware"});
     },
     {kContextCall}, -4},
    {"ContextWithoutVersion2", [] { sim::setPerMonitorV2Known(false); },
     {kContextCall, kShcoreCall}, -3},
    {"NoContextCall",
     [] { sim::setModule(u"user32.dll", ModulePlace::Loaded, {"SetProcessDPIAware"}); },
     {kShcoreCall}, -3},
    {"ShcoreOnlyOnTheSearchPath",
     [] {
         sim::setModule(u"user32.dll", ModulePlace::Loaded, {"SetProcessDPIAware"});
         sim::setModule(u"shcore.dll", ModulePlace::SearchPath, {"SetProcessDpiAwareness"});
     },
     {kShcoreCall}, -3},
    {"NoShcore",
     [] {
         sim::setModule(u"user32.dll", ModulePlace::Loaded, {"SetProcessDPIAware"});
         sim::removeModule(u"shcore.dll");
     },
     {kSystemAwareCall}, -2},
    {"SetByManifest", [] { sim::setDpiAwareness(-2); },
     {kContextCall, kShcoreCall, kSystemAwareCall}, -2},
    {"NothingOffered",
     [] {
         sim::setModule(u"user32.dll", ModulePlace::Loaded, {});
         sim::removeModule(u"shcore.dll");
     },
     {}, 0},
};

class DpiAwareness : public testing::TestWithParam<DpiCase>
{
};

// Each case in a process of its own: the calls are looked up once per process.
TEST_P(DpiAwareness, TriesTheCallsInOrderUntilOneTakes)
{
    const DpiCase row = GetParam();
    runInFreshProcess([row] {
        row.arrange();
        enableDpiAwareness();
        EXPECT_EQ(sim::exportCalls(), row.calls);
        EXPECT_EQ(sim::dpiAwareness(), row.awareness);
    });
}

INSTANTIATE_TEST_SUITE_P(Systems, DpiAwareness, testing::ValuesIn(kDpiCases),
                         [](const testing::TestParamInfo<DpiCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DpiAwarenessLookup, FindsTheCallsOnlyOnce)
{
    runInFreshProcess([] {
        sim::setPerMonitorV2Known(false);
        enableDpiAwareness();
        // Later changes to the modules are not seen: the first lookup stands.
        sim::resetModules();
        // A second lookup would now find neither module and record no call, as in the
        // NothingOffered row. The one expected call and -4 also show that the reset cleared the
        // earlier calls and made version 2 known again.
        sim::removeModule(u"user32.dll");
        sim::removeModule(u"shcore.dll");
        enableDpiAwareness();
        EXPECT_EQ(sim::exportCalls(), (std::vector<std::string>{kContextCall}));
        EXPECT_EQ(sim::dpiAwareness(), -4);
    });
}

} // namespace
} // namespace Vonari
