/*
 * Checks GetWindowRect and GetClientRect on a window handle that was adopted rather than created,
 * and the log behind SetThreadExecutionState. The rectangles come from a callback installed with
 * setHostWindowRects, so the same call fails or succeeds depending on whether one is in place. The
 * fixture adopts the handle before the test and takes away both handle and callback after it. The
 * execution-state test has no fixture and counts on starting from a freshly reset machine.
 */
#include <sim/ExecutionState.h>
#include <sim/HostWindows.h>
#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

// The rectangles of the windows Qt makes, read through the source the toolkit side installs,
// and the recorded execution-state requests, as the stand-ins model them.

namespace Vonari {
namespace {

const HWND kAdopted = reinterpret_cast<HWND>(uintptr_t(0x2400009));
const HWND kNeverAWindow = reinterpret_cast<HWND>(uintptr_t(0x10003));

class WindowRectsTest : public testing::Test
{
protected:
    WindowRectsTest() { EXPECT_TRUE(sim::adoptHostWindow(kAdopted, sim::kQtFramelessStyle)); }
    ~WindowRectsTest() override
    {
        sim::dropHostWindow(kAdopted);
        sim::setHostWindowRects({});
    }
};

TEST_F(WindowRectsTest, AnsweredFromTheToolkitsGeometryOrRefused)
{
    RECT rect{};
    // No source: the machine lays out nothing itself.
    sim::setHostWindowRects({});
    EXPECT_FALSE(GetWindowRect(kAdopted, &rect));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));

    sim::setHostWindowRects([](HWND window, RECT& whole, RECT& client) {
        if (window != kAdopted)
            return false;
        // The whole window is 330 - 10 = 320 wide and 260 - 20 = 240 high, the same as the client
        // area, because a frameless window has no border. Client coordinates start at 0, 0.
        whole = {10, 20, 330, 260};
        client = {0, 0, 320, 240};
        return true;
    });
    ASSERT_TRUE(GetWindowRect(kAdopted, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 330);
    EXPECT_EQ(rect.bottom, 260);
    ASSERT_TRUE(GetClientRect(kAdopted, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 240);

    EXPECT_FALSE(GetClientRect(kNeverAWindow, &rect));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(GetWindowRect(kAdopted, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The failure is primed for the next call of that name and wins over the rectangle the source
    // would have given.
    sim::failNext("GetWindowRect", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(GetWindowRect(kAdopted, &rect));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(ExecutionStateTest, RequestsAreRecordedAndAnswerTheStateBefore)
{
    constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
    EXPECT_EQ(SetThreadExecutionState(kAwake), ES_CONTINUOUS);
    // A one-off request leaves the lasting one in force.
    EXPECT_EQ(SetThreadExecutionState(ES_SYSTEM_REQUIRED), kAwake);
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), kAwake);
    sim::failNext("SetThreadExecutionState", ERROR_ACCESS_DENIED);
    // 0 is the failure answer, yet the refused request still appears as the fourth entry of the
    // log below.
    EXPECT_EQ(SetThreadExecutionState(kAwake), EXECUTION_STATE(0));
    EXPECT_EQ(sim::executionStateRequests(),
              (std::vector<EXECUTION_STATE>{kAwake, ES_SYSTEM_REQUIRED, ES_CONTINUOUS, kAwake}));
    sim::reset();
    EXPECT_TRUE(sim::executionStateRequests().empty());
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
}

} // namespace
} // namespace Vonari
