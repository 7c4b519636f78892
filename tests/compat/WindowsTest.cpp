#include "base/WideString.h"

#include <sim/Machine.h>
#include <sim/Windows.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>
#include <vector>

// Window classes, windows owned by their threads, and each thread's message queue, as the
// stand-in models them.

namespace Vonari {
namespace {

// What a window procedure was called with.
struct Call
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Call&) const = default;
};

std::vector<Call> calls;

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    calls.push_back({window, message, wParam, lParam});
    return LRESULT(wParam * 2);
}

const WCHAR kWindowClass[] = W("TestWindow");

class Windows : public testing::Test
{
protected:
    Windows()
    {
        calls.clear();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = recordingProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        EXPECT_NE(RegisterClassW(&windowClass), 0);
    }

    static HWND create(HWND parent = HWND_MESSAGE)
    {
        return CreateWindowExW(0, kWindowClass, W("name"), 0, 0, 0, 0, 0, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }

    // The message the calling thread would take next, left in its queue.
    static std::optional<MSG> peek(HWND window = nullptr, UINT first = 0, UINT last = 0)
    {
        MSG message;
        if (!PeekMessageW(&message, window, first, last, PM_NOREMOVE))
            return std::nullopt;
        return message;
    }
};

TEST_F(Windows, ClassesAreRegisteredOnceAndWindowsMadeOnlyOfKnownOnes)
{
    WNDCLASSW again{};
    again.lpfnWndProc = DefWindowProcW;
    again.lpszClassName = kWindowClass;
    EXPECT_EQ(RegisterClassW(&again), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

    EXPECT_EQ(CreateWindowExW(0, W("Unknown"), nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
    const HWND window = create(nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(create(window), nullptr); // no child windows
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    const std::vector<sim::OpenWindow> open = sim::openWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].window, window);
    EXPECT_EQ(open[0].className, u"TestWindow");
    EXPECT_EQ(open[0].thread, GetCurrentThreadId());
    EXPECT_FALSE(open[0].messageOnly);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(sim::openWindows().empty());
    EXPECT_TRUE(calls.empty() || calls.back().message == WM_DESTROY);
}

TEST_F(Windows, OnlyTheCreatorDestroysAWindowWhichHearsWmDestroyAndLosesItsMessages)
{
    const HWND window = create();
    ASSERT_TRUE(PostMessageW(window, WM_USER, 1, 2));
    std::async(std::launch::async, [&] {
        EXPECT_FALSE(DestroyWindow(window));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }).get();
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(calls, (std::vector<Call>{{window, WM_DESTROY, 0, 0}}));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(peek());
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
}

// A message posted from any thread waits in the queue of the window's thread, in order, and
// dispatching it calls the window's procedure; a quit comes out last.
TEST_F(Windows, PostedMessagesWaitInTheQueueOfTheWindowsThread)
{
    const HWND window = create();
    std::async(std::launch::async, [&] {
        EXPECT_TRUE(PostMessageW(window, WM_USER, 3, 4));
        EXPECT_TRUE(PostMessageW(window, WM_USER + 1, 5, 6));
        EXPECT_FALSE(peek()); // not this thread's
    }).get();
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 2, 7, 8));
    PostQuitMessage(9);

    EXPECT_EQ(peek(nullptr, WM_USER + 1, WM_USER + 2)->message, UINT(WM_USER + 1));
    MSG message;
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_FALSE(TranslateMessage(&message));
    EXPECT_EQ(DispatchMessageW(&message), 6);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageW(&message), 10);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.message, UINT(WM_USER + 2));
    EXPECT_EQ(DispatchMessageW(&message), 0);
    EXPECT_FALSE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_EQ(message.wParam, WPARAM(9));
    EXPECT_FALSE(peek());
    EXPECT_EQ(calls, (std::vector<Call>{{window, WM_USER, 3, 4}, {window, WM_USER + 1, 5, 6}}));
    ASSERT_TRUE(DestroyWindow(window));
}

TEST_F(Windows, WindowLongsHoldUserDataAndTheProcedure)
{
    const HWND window = create();
    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 42);
    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(&DefWindowProcW)),
              LONG_PTR(&recordingProcedure));
    const MSG message{window, WM_USER, 1, 0, 0, {}};
    EXPECT_EQ(DispatchMessageW(&message), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(GetWindowLongPtrW(window, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
    // The default procedure destroys a window asked to close.
    EXPECT_EQ(DefWindowProcW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window));
}

// The wait ends on a handle, on a message in the calling thread's queue, or at its time-out.
// With MWMO_INPUTAVAILABLE any queued message ends it; without, only one posted since the
// thread last looked.
TEST_F(Windows, MsgWaitWakesOnAHandleOrOnQueueInput)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
              DWORD(WAIT_TIMEOUT));

    const HWND window = create();
    std::thread poster([&] { PostMessageW(window, WM_USER, 0, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
              WAIT_OBJECT_0 + 1);
    poster.join();
    ASSERT_TRUE(peek());
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 10, QS_ALLINPUT, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
              WAIT_OBJECT_0 + 1);

    std::thread setter([&] { SetEvent(event); });
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, 0), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_KEY, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    ASSERT_TRUE(DestroyWindow(window));
    CloseHandle(event);
}

// The program's own module is the object the stand-ins are linked into.
TEST(ProgramModule, IsTheObjectThatHoldsTheProgramsCode)
{
    HMODULE own = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&CreateWindowExW), &own));
    EXPECT_EQ(GetModuleHandleW(nullptr), own);
}

} // namespace
} // namespace Vonari
