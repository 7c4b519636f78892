#include "FramedMachine.h"

#include "base/WideString.h"
#include "support/WindowTests.h"

#include <gtest/gtest.h>

#include <sim/HostWindows.h>
#include <sim/Machine.h>
#include <windows.h>

#include <memory>

// Qt's own native windows are windows of the simulated machine, on either platform plugin the
// tests use, from Qt's creation of the native window to its destruction.

namespace Vonari {
namespace {

TEST(HostWindows, QtNativeWindowsAreMachineWindowsWhileTheyLive)
{
    for (const char* platform : {"offscreen", "xcb"}) {
        SCOPED_TRACE(platform);
        runInFreshProcessOn(platform, [] {
            auto window = std::make_unique<QWindow>();
            const HWND handle = handleOf(*window);
            ASSERT_NE(handle, nullptr);
            EXPECT_TRUE(IsWindow(handle));
            EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE), sim::kQtFramelessStyle);
            EXPECT_TRUE(SetPropW(handle, W("Mark"), reinterpret_cast<HANDLE>(intptr_t(1))));
            QWindow other;
            EXPECT_NE(handleOf(other), handle);
            EXPECT_TRUE(IsWindow(handleOf(other)));

            // Qt destroys the native window and makes a new one: a new window of the machine.
            window->destroy();
            EXPECT_FALSE(IsWindow(handle));
            const HWND again = handleOf(*window);
            EXPECT_TRUE(IsWindow(again));
            EXPECT_EQ(GetPropW(again, W("Mark")), nullptr);

            window.reset();
            EXPECT_FALSE(IsWindow(again));
            EXPECT_FALSE(SetPropW(again, W("Mark"), reinterpret_cast<HANDLE>(intptr_t(1))));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        });
    }
}

} // namespace
} // namespace Vonari
