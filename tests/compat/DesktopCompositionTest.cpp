#include "support/FreshProcess.h"
#include "support/ScopedVariable.h"

#include <dwmapi.h>
#include <libloaderapi.h>
#include <sim/DesktopComposition.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/RemoteSession.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace Vonari {
namespace {

using CompositionCall = HRESULT(WINAPI*)(BOOL*);

// As a program's static initialiser may ask, before main: the switch is already set then.
const bool compositionSeenBeforeMain = [] {
    BOOL enabled = FALSE;
    return DwmIsCompositionEnabled(&enabled) == S_OK && enabled;
}();

// As programs reach it: loaded from the system folder and looked up by name.
TEST(DesktopComposition, ReachedThroughDwmapiItAnswersTheMachinesSwitch)
{
    const HMODULE dwmapi = LoadLibraryExW(u"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(dwmapi, nullptr);
    // Through void (*)(), which converts to and from any function type without a warning.
    const auto isEnabled = reinterpret_cast<CompositionCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(dwmapi, "DwmIsCompositionEnabled")));
    ASSERT_NE(isEnabled, nullptr);

    BOOL enabled = FALSE;
    EXPECT_EQ(isEnabled(&enabled), S_OK);
    EXPECT_TRUE(enabled);
    sim::setCompositionEnabled(false);
    EXPECT_EQ(isEnabled(&enabled), S_OK);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(isEnabled(nullptr), E_INVALIDARG);
    EXPECT_TRUE(FreeLibrary(dwmapi));
    EXPECT_EQ(sim::loadCount(u"dwmapi.dll"), 0u);

    sim::reset();
    EXPECT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
    EXPECT_TRUE(enabled);
}

// A program a test starts with the variable at "0" finds composition off, also after a reset.
TEST(DesktopComposition, AProcessStartedWithoutCompositionKeepsItOff)
{
    const ScopedVariable off(sim::kCompositionVariable, std::string("0"));
    runInFreshProcess([] {
        BOOL enabled = TRUE;
        EXPECT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
        EXPECT_FALSE(enabled);
        sim::setCompositionEnabled(true);
        EXPECT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
        EXPECT_TRUE(enabled);
        sim::reset();
        EXPECT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
        EXPECT_FALSE(enabled);
    });
}

TEST(DesktopComposition, IsOnAlreadyForAStaticInitialiser)
{
    EXPECT_TRUE(compositionSeenBeforeMain);
}

// A switch the process cannot read ends it where it is first read, rather than run with
// composition on as if the variable were unset.
TEST(DesktopComposition, AProcessStartedWithAnUnreadableSwitchEndsWithALine)
{
    const ScopedVariable unreadable(sim::kCompositionVariable, std::string("off"));
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a new process reads its environment afresh
    EXPECT_EXIT(
        {
            BOOL enabled = FALSE;
            DwmIsCompositionEnabled(&enabled);
            std::exit(0);
        },
        testing::ExitedWithCode(sim::kRefusedSettingExitCode),
        "VONARI_SIM_COMPOSITION is neither 0 nor 1: off");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(RemoteSession, SystemMetricsSaysSoUntilTheReset)
{
    EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
    sim::setRemoteSession(true);
    EXPECT_NE(GetSystemMetrics(SM_REMOTESESSION), 0);
    sim::reset();
    EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
}

} // namespace
} // namespace Vonari
