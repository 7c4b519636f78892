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

#include <string>

namespace Vonari {
namespace {

using CompositionCall = HRESULT(WINAPI*)(BOOL*);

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
