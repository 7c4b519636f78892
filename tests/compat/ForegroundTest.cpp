/*
 * Asks GetForegroundWindow and GetWindowThreadProcessId about three kinds of window: ones a test
 * scripts through sim::setForegroundWindow, ones nobody set, and one made by CreateWindowExW. The
 * scripted windows are state of the simulated machine, not of a test object, and sim::reset drops
 * them. DISPLAY is unset where a test expects no window at all, so that a real desktop cannot
 * supply one.
 */
#include "base/WideString.h"
#include "support/ScopedVariable.h"

#include <sim/Foreground.h>
#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

// The foreground window as tests set it, and the owners of windows. The answers from an X
// display are checked where the tray popup runs on one.

namespace Vonari {
namespace {

const HWND kWindow = reinterpret_cast<HWND>(uintptr_t(0x5001));
const HWND kOtherWindow = reinterpret_cast<HWND>(uintptr_t(0x5003));

LRESULT CALLBACK quietProcedure(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

TEST(Foreground, WithoutADisplayThereIsNone)
{
    const ScopedVariable noDisplay("DISPLAY", std::nullopt);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    // A value no call here would write by chance: the failed lookup has to leave it at 7.
    DWORD process = 7;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetWindowThreadProcessId(kWindow, &process), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(process, 7u);
}

TEST(Foreground, ATestNamesTheWindowInFrontAndTheProcessOfEachWindowItSet)
{
    sim::setForegroundWindow(kWindow, 4242);
    EXPECT_EQ(GetForegroundWindow(), kWindow);
    // A second window in front does not push out the first: kWindow still belongs to process 4242
    // below.
    sim::setForegroundWindow(kOtherWindow, GetCurrentProcessId());
    EXPECT_EQ(GetForegroundWindow(), kOtherWindow);

    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(kWindow, &process), 4242u);
    EXPECT_EQ(process, 4242u);
    // The process pointer is optional; the returned thread id alone tells that the window is
    // known.
    EXPECT_NE(GetWindowThreadProcessId(kOtherWindow, nullptr), 0u);
    // Only the windows the test set are known.
    EXPECT_EQ(GetWindowThreadProcessId(reinterpret_cast<HWND>(uintptr_t(0x5005)), &process), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));

    sim::setForegroundWindow(nullptr, 0);
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    const ScopedVariable noDisplay("DISPLAY", std::nullopt);
    sim::reset();
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(kWindow, &process), 0u);
}

TEST(Foreground, TheMachinesOwnWindowsBelongToTheirCreatingThread)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = quietProcedure;
    windowClass.lpszClassName = W("ForegroundTestWindow");
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    const HWND window = CreateWindowExW(0, W("ForegroundTestWindow"), nullptr, 0, 0, 0, 0, 0,
                                        HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    sim::setForegroundWindow(kWindow, 4242);

    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(window, &process), GetCurrentThreadId());
    EXPECT_EQ(process, GetCurrentProcessId());
    EXPECT_TRUE(DestroyWindow(window));
}

} // namespace
} // namespace Vonari
