/*
 * Checks the simulated input calls through the ordinary Win32 functions: records built by key and
 * move go into SendInput, and their effect is read back from the injection log, the key state, the
 * pointer or the last error. The expected values assume that a test begins with an empty log, no
 * displays and the US layout, as no test here resets the machine itself.
 */
#include "support/SimDisplay.h"

#include <errhandlingapi.h>
#include <sim/Displays.h>
#include <sim/Input.h>
#include <sim/Machine.h>
#include <winerror.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// The input stand-ins model: SendInput's log with its calls, what it refuses and a partial
// injection on demand; the key state and Caps Lock toggle the records leave; the pointer that
// absolute moves place; the screen metrics from the displays; two layouts per thread.

namespace Vonari {
namespace {

// A flags value of 0 is a press; KEYEVENTF_KEYUP makes it a release. The scan code stays 0.
INPUT key(WORD vk, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = flags;
    return input;
}

// Adds MOUSEEVENTF_MOVE itself, so callers pass only what modifies it. Without
// MOUSEEVENTF_ABSOLUTE the two numbers are distances.
INPUT move(LONG dx, LONG dy, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | flags;
    return input;
}

TEST(Input, SendInputLogsEachRecordWithItsCall)
{
    INPUT first[] = {key(VK_CAPITAL, 0), key(VK_CAPITAL, KEYEVENTF_KEYUP)};
    INPUT second[] = {key('A', 0)};
    EXPECT_EQ(SendInput(2, first, sizeof(INPUT)), 2u);
    EXPECT_EQ(SendInput(1, second, sizeof(INPUT)), 1u);
    const std::vector<sim::InjectedInput> log = sim::injectedInputs();
    ASSERT_EQ(log.size(), 3u);
    // Calls are numbered from 1, so both records of the first call carry 1 and the single one of
    // the second carries 2.
    EXPECT_EQ(log[0].call, 1u);
    EXPECT_EQ(log[1].call, 1u);
    EXPECT_EQ(log[1].input.ki.dwFlags, DWORD(KEYEVENTF_KEYUP));
    EXPECT_EQ(log[2].call, 2u);
    EXPECT_EQ(log[2].input.ki.wVk, 'A');
    // The tap toggled Caps Lock; A stays down.
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
    // The high bit of a key state means down, the low bit toggled.
    EXPECT_TRUE(GetKeyState('A') & 0x8000);
    EXPECT_EQ(sim::keysDown(), std::vector<BYTE>{'A'});
}

TEST(Input, SendInputRefusesWhatWindowsRefusesAndInjectsPartlyOnDemand)
{
    INPUT records[] = {key('A', 0), key('A', KEYEVENTF_KEYUP)};
    // A wrong record size refuses the whole call, so neither record is logged.
    EXPECT_EQ(SendInput(2, records, sizeof(INPUT) - 8), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // A Unicode record must leave wVk at 0. The second one is refused after the first went in, so
    // the answer is 1.
    INPUT unicodeWithKey[] = {key('A', 0), key('B', KEYEVENTF_UNICODE)};
    EXPECT_EQ(SendInput(2, unicodeWithKey, sizeof(INPUT)), 1u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // The limit holds for one call; the next one injects both records.
    sim::limitNextSendInput(1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(SendInput(2, records, sizeof(INPUT)), 1u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SendInput(2, records, sizeof(INPUT)), 2u);

    sim::failNext("SendInput", ERROR_ACCESS_DENIED);
    EXPECT_EQ(SendInput(2, records, sizeof(INPUT)), 0u);
    EXPECT_EQ(sim::injectedInputs().size(), 1u + 1u + 2u);
}

TEST(Input, MetricsAndAbsoluteMovesFollowTheDisplays)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 0);
    addSimDisplay(0, 0, 1920, 1080, true);
    addSimDisplay(-1280, -200, 1280, 1024, false);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -200);
    // Together the displays span x from -1280 to 1920, which is 3200, and y from -200 to 1080,
    // which is 1280.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1280);

    struct MoveCase
    {
        INPUT input;
        POINT at;
    };
    // Absolute positions run from 0 to 65535 over the virtual desktop, or over the primary display
    // without MOUSEEVENTF_VIRTUALDESK. The order matters: the relative move starts where the case
    // before it ended, 960 - 10 = 950 and 540 + 5 = 545.
    const MoveCase cases[] = {
        {move(0, 0, MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK), {-1280, -200}},
        {move(65535, 65535, MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK), {1919, 1079}},
        {move(32768, 32768, MOUSEEVENTF_ABSOLUTE), {960, 540}},
        {move(-10, 5, 0), {950, 545}},
    };
    for (const MoveCase& c : cases) {
        INPUT input = c.input;
        ASSERT_EQ(SendInput(1, &input, sizeof(INPUT)), 1u);
        POINT at{};
        ASSERT_TRUE(GetCursorPos(&at));
        EXPECT_EQ(at.x, c.at.x);
        EXPECT_EQ(at.y, c.at.y);
    }
}

TEST(Input, LayoutsArePerThread)
{
    EXPECT_EQ(GetKeyboardLayout(0), sim::usLayout());
    EXPECT_EQ(MapVirtualKeyW('Z', MAPVK_VK_TO_VSC), 0x2Cu);
    // The low byte is the virtual key and the high byte the modifiers: 0x100 is Shift, 0x600 Ctrl
    // with Alt. An answer of -1 means no key types the character.
    EXPECT_EQ(VkKeyScanW(u'z'), SHORT('Z'));
    EXPECT_EQ(VkKeyScanW(u'Z'), SHORT(0x100 | 'Z'));
    EXPECT_EQ(VkKeyScanW(u'@'), SHORT(0x100 | '2'));
    EXPECT_EQ(VkKeyScanW(u'\u263A'), SHORT(-1));

    sim::setThreadKeyboardLayout(sim::germanLayout());
    EXPECT_EQ(GetKeyboardLayout(0), sim::germanLayout());
    EXPECT_EQ(MapVirtualKeyW('Z', MAPVK_VK_TO_VSC), 0x15u);
    EXPECT_EQ(VkKeyScanW(u'@'), SHORT(0x600 | 'Q'));
    EXPECT_EQ(VkKeyScanW(u'\u00E4'), SHORT(VK_OEM_7));

    HKL other = nullptr;
    UINT otherZ = 0;
    // Joined at once, so both variables are written before they are checked.
    std::thread([&] {
        other = GetKeyboardLayout(0);
        otherZ = MapVirtualKeyW('Z', MAPVK_VK_TO_VSC);
    }).join();
    EXPECT_EQ(other, sim::usLayout());
    EXPECT_EQ(otherZ, 0x2Cu);
}

} // namespace
} // namespace Vonari
