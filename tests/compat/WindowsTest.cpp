#include "base/WideString.h"

#include <sim/DisplayConfig.h>
#include <sim/Displays.h>
#include <sim/Lid.h>
#include <sim/Machine.h>
#include <sim/PowerNotifications.h>
#include <sim/Windows.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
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

// Emptied by the fixture's constructor. There is no lock, so windows that keep recordingProcedure
// should have their messages dispatched on the test's own thread.
std::vector<Call> calls;

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    calls.push_back({window, message, wParam, lParam});
    // Doubling wParam lets a test tell that an answer came from here: a wParam of 3 comes back as
    // 6, while an undispatched or defaulted message gives 0.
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
        // The fixture does not unregister the class, and a name registered twice is refused, so
        // this relies on the machine being reset between tests.
        EXPECT_NE(RegisterClassW(&windowClass), 0);
    }

    // The default parent makes a message-only window, which the broadcasts pass over. Tests that
    // expect a broadcast must pass nullptr to get a top-level window.
    static HWND create(HWND parent = HWND_MESSAGE)
    {
        return CreateWindowExW(0, kWindowClass, W("name"), 0, 0, 0, 0, 0, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }

    // The message the calling thread would take next, left in its queue.
    static std::optional<MSG> peek(HWND window = nullptr, UINT first = 0, UINT last = 0)
    {
        MSG message;
        // PM_NOREMOVE keeps the message for a later read, but the call still counts as looking at
        // the queue, which the MsgWait test depends on. With first and last both 0 no message
        // filter applies.
        if (!PeekMessageW(&message, window, first, last, PM_NOREMOVE))
            return std::nullopt;
        return message;
    }
};

TEST_F(Windows, ClassesAreRegisteredOnceAndWindowsMadeOnlyOfKnownOnes)
{
    // Another procedure and a null instance do not make this a different class: the name alone
    // gets it refused.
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
    // The empty check has to come first, since back() on an empty vector is undefined.
    EXPECT_TRUE(calls.empty() || calls.back().message == WM_DESTROY);
}

TEST_F(Windows, OnlyTheCreatorDestroysAWindowWhichHearsWmDestroyAndLosesItsMessages)
{
    const HWND window = create();
    // This message is left in the queue on purpose. The calls recorded after the destruction hold
    // only WM_DESTROY and the queue is empty, so it was dropped with the window and not delivered.
    ASSERT_TRUE(PostMessageW(window, WM_USER, 1, 2));
    // std::launch::async forces a second thread, and get() waits for it, so the refused attempt is
    // over before the owner destroys the window.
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
    // A null window posts to the calling thread's own queue. The message belongs to no procedure,
    // so dispatching it later answers 0 and records nothing.
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 2, 7, 8));
    PostQuitMessage(9);

    // The filter skips the WM_USER message at the head of the queue. Nothing is removed, so the
    // GetMessageW below still gets WM_USER first.
    EXPECT_EQ(peek(nullptr, WM_USER + 1, WM_USER + 2)->message, UINT(WM_USER + 1));
    MSG message;
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_FALSE(TranslateMessage(&message));
    // The procedure doubles wParam: the first message carries 3 and answers 6, the second carries
    // 5 and answers 10.
    EXPECT_EQ(DispatchMessageW(&message), 6);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageW(&message), 10);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.message, UINT(WM_USER + 2));
    EXPECT_EQ(DispatchMessageW(&message), 0);
    // GetMessageW returns FALSE for WM_QUIT, which is what ends an ordinary message loop. The exit
    // code given to PostQuitMessage arrives in wParam.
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
    // SetWindowLongPtrW answers the value it replaces: 0 for user data not set before, and the
    // class's procedure when GWLP_WNDPROC is replaced below.
    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 42);
    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(&DefWindowProcW)),
              LONG_PTR(&recordingProcedure));
    // This message is built by hand and passes through no queue. Dispatching looks up the window's
    // current procedure, so the replaced one records nothing.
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
    // The event is manual-reset and starts unset, so once set it stays set. With one handle
    // passed, WAIT_OBJECT_0 means the event and WAIT_OBJECT_0 + 1, the index just past the
    // handles, means queue input.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
              DWORD(WAIT_TIMEOUT));

    const HWND window = create();
    // The post may land before or during the wait. MWMO_INPUTAVAILABLE lets either order end it,
    // so the infinite time-out does not depend on which thread is faster.
    std::thread poster([&] { PostMessageW(window, WM_USER, 0, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
              WAIT_OBJECT_0 + 1);
    poster.join();
    // This peek leaves the message queued but marks it as looked at. The next wait therefore times
    // out without MWMO_INPUTAVAILABLE, and the one after it returns at once with the flag.
    ASSERT_TRUE(peek());
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 10, QS_ALLINPUT, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
              WAIT_OBJECT_0 + 1);

    std::thread setter([&] { SetEvent(event); });
    // The old message is still queued but already seen, so without the flag only the event can end
    // this wait.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, 0), WAIT_OBJECT_0);
    setter.join();
    // The event is still set, yet the call fails: a wake mask of QS_KEY alone is refused whatever
    // the handles say.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_KEY, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    ASSERT_TRUE(DestroyWindow(window));
    CloseHandle(event);
}

// A window of a thread of its own that takes its messages until it is closed, as a program's
// watcher thread does; its procedure answers WM_POWERBROADCAST with the event plus 100.
class WindowsPumpedWindow
{
public:
    // A window belongs to the thread that creates it, so creation happens on the new thread and
    // the constructor blocks until the handle comes back. The promise is a local captured by
    // reference, so the constructor must not return before the value has been delivered.
    explicit WindowsPumpedWindow(HWND parent = nullptr)
    {
        std::promise<HWND> made;
        thread_ = std::thread([this, parent, &made] {
            // Written before the promise is fulfilled, so the constructor's wait on the future
            // makes the id visible to settled() without a lock.
            threadId_ = GetCurrentThreadId();
            const HWND window = CreateWindowExW(0, kWindowClass, W("pumped"), 0, 0, 0, 0, 0,
                                                parent, nullptr, nullptr, nullptr);
            // The procedure is swapped before the handle is handed over, so whoever sends to this
            // object's window finds pumpedProcedure in place.
            SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(&pumpedProcedure));
            made.set_value(window);
            MSG message;
            // The comparison with 0 stops the loop on WM_QUIT, which gives 0, and also on an
            // error, which gives -1.
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
        });
        window = made.get_future().get();
    }
    // Only its creator may destroy the window, so the destructor posts WM_CLOSE instead. On the
    // pumped thread that leads to DestroyWindow, then WM_DESTROY, then PostQuitMessage, which ends
    // the loop and lets join return.
    ~WindowsPumpedWindow()
    {
        PostMessageW(window, WM_CLOSE, 0, 0);
        thread_.join();
    }

    // Waits until the thread has taken up everything queued for it.
    bool settled() const
    {
        // Polls each millisecond until the thread is waiting for messages again. After 20 seconds
        // it gives up with false, so a stuck thread fails the test here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!sim::waitingForMessages(threadId_))
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    // Static because a window procedure is a plain function with no object to reach, and so shared
    // by all instances. Atomic because the pumped thread counts while the test's thread reads and
    // resets.
    static inline std::atomic<int> displayChanges{0};
    HWND window = nullptr;

private:
    static LRESULT CALLBACK pumpedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM)
    {
        switch (message) {
        case WM_DISPLAYCHANGE:
            ++displayChanges;
            return 0;
        case WM_POWERBROADCAST:
            return LRESULT(wParam + 100);
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return 0;
        }
    }

    std::thread thread_;
    DWORD threadId_ = 0;
};

// A message sent to another thread's window waits for that thread to take it up, and comes
// before what was posted to it; a window destroyed first answers 0.
TEST_F(Windows, PowerEventsAreSentToTopLevelWindowsAndAnsweredByTheirThreads)
{
    const HWND own = create(nullptr);
    const HWND messageOnly = create();
    {
        // The inner scope closes this window before the second broadcast, which then gets a single
        // answer.
        const WindowsPumpedWindow other;
        ASSERT_TRUE(other.settled());
        // PBT_APMRESUMESUSPEND is 7, so the recording window answers 7 * 2 = 14 and the pumped one
        // 7 + 100 = 107. The message-only window adds no answer.
        EXPECT_EQ(sim::broadcastPowerEvent(PBT_APMRESUMESUSPEND),
                  (std::vector<LRESULT>{LRESULT(PBT_APMRESUMESUSPEND * 2), 107}));
        EXPECT_EQ(calls, (std::vector<Call>{{own, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0}}));
    }
    EXPECT_EQ(sim::broadcastPowerEvent(PBT_APMRESUMEAUTOMATIC),
              std::vector<LRESULT>{LRESULT(PBT_APMRESUMEAUTOMATIC * 2)});
    ASSERT_TRUE(DestroyWindow(own));
    ASSERT_TRUE(DestroyWindow(messageOnly));
    EXPECT_TRUE(sim::broadcastPowerEvent(PBT_APMRESUMEAUTOMATIC).empty());
}

// A lid switch notification as a window procedure reads it: its data length times 10 plus the
// value, for a test to compare.
LRESULT lidNotificationHeard(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_POWERBROADCAST || wParam != PBT_POWERSETTINGCHANGE)
        return 0;
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
    EXPECT_EQ(setting->PowerSetting, GUID_LIDSWITCH_STATE_CHANGE);
    // Starts at zero because a shortened notification fills only part of it. On a little-endian
    // machine the low bytes come first, so a value of 1 survives: 4 bytes give 4 * 10 + 1 = 41,
    // and 2 bytes give 21. DataLength must not exceed the size of a DWORD.
    DWORD value = 0;
    std::memcpy(&value,
                reinterpret_cast<const BYTE*>(setting) + offsetof(POWERBROADCAST_SETTING, Data),
                setting->DataLength);
    return LRESULT(setting->DataLength * 10 + value);
}

TEST_F(Windows, TheLidSwitchReachesTheRegisteredWindowsWithTheValueAsLongAsAsked)
{
    const HWND window = create(nullptr);
    // The unary plus turns the lambda into a function pointer that fits in a LONG_PTR. This works
    // only while the lambda captures nothing.
    SetWindowLongPtrW(window, GWLP_WNDPROC,
                      LONG_PTR(+[](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
                          return lidNotificationHeard(message, wParam, lParam);
                      }));
    EXPECT_TRUE(sim::notifyLidSwitch(0).empty()); // nobody registered

    EXPECT_EQ(RegisterPowerSettingNotification(window, &GUID_LIDSWITCH_STATE_CHANGE, 1), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(RegisterPowerSettingNotification(nullptr, &GUID_LIDSWITCH_STATE_CHANGE,
                                               DEVICE_NOTIFY_WINDOW_HANDLE),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    const HPOWERNOTIFY lid = RegisterPowerSettingNotification(
        window, &GUID_LIDSWITCH_STATE_CHANGE, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(lid, nullptr);
    ASSERT_EQ(sim::powerSettingRegistrations().size(), 1u);
    EXPECT_EQ(sim::powerSettingRegistrations()[0].recipient, window);

    EXPECT_EQ(sim::notifyLidSwitch(1), std::vector<LRESULT>{41});
    EXPECT_EQ(sim::notifyLidSwitch(0), std::vector<LRESULT>{40});
    sim::shortenPowerSettingData(2);
    EXPECT_EQ(sim::notifyLidSwitch(1), std::vector<LRESULT>{21});

    EXPECT_TRUE(UnregisterPowerSettingNotification(lid));
    // The handle is spent after the first call, so a second one is refused.
    EXPECT_FALSE(UnregisterPowerSettingNotification(lid));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(sim::notifyLidSwitch(0).empty());
    ASSERT_TRUE(DestroyWindow(window));
}

// Windows tells a window that registers for the lid switch its state at once; the window takes
// that first notification when its thread next looks at its queue.
TEST_F(Windows, RegisteringForTheLidSwitchBringsItsStateAsItStands)
{
    // Static so that the lambda below can use it without capturing. It outlives the test, hence
    // the clearing.
    static std::vector<LRESULT> heard;
    heard.clear();
    const HWND window = create(nullptr);
    SetWindowLongPtrW(window, GWLP_WNDPROC,
                      LONG_PTR(+[](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
                          if (message == WM_POWERBROADCAST)
                              heard.push_back(lidNotificationHeard(message, wParam, lParam));
                          return LRESULT(TRUE);
                      }));
    // The first round registers with the lid open and expects value 1, so 41. The second shuts the
    // lid before registering and expects value 0, so 40. Unregistering at the end of a round keeps
    // that shutting from being heard as a notification of its own.
    for (const bool shut : {false, true}) {
        SCOPED_TRACE(shut);
        heard.clear();
        if (shut)
            sim::shutLid(false);
        const HPOWERNOTIFY lid = RegisterPowerSettingNotification(
            window, &GUID_LIDSWITCH_STATE_CHANGE, DEVICE_NOTIFY_WINDOW_HANDLE);
        ASSERT_NE(lid, nullptr);
        EXPECT_TRUE(heard.empty());
        MSG message;
        // The call returns FALSE because nothing was posted, but looking at the queue is what lets
        // the pending notification run the window's procedure.
        EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(heard, std::vector<LRESULT>{shut ? 40 : 41});
        EXPECT_TRUE(UnregisterPowerSettingNotification(lid));
    }
    ASSERT_TRUE(DestroyWindow(window));
}

// One way to change the desktop, with a name for the failure trace. Rows run in order and lean on
// each other: the monitor is plugged in before it is unplugged, and the panel is taken before it
// is given back. The list must end where it began, because it runs once for each delivery mode.
struct DisplayChangeRow
{
    const char* name;
    std::function<void()> change;
};

// Every change of the desktop reaches the top-level windows: inside the changing call for the
// calling thread's own windows when asked, posted otherwise.
TEST_F(Windows, DisplayChangesAreBroadcastInsideOrAfterTheChangingCall)
{
    sim::Display panel;
    panel.deviceName = u"\\\\.\\DISPLAY1";
    panel.primary = true;
    panel.outputTechnology = 11; // embedded DisplayPort
    sim::addDisplay(panel);
    sim::Display monitor;
    monitor.deviceName = u"\\\\.\\DISPLAY2";
    // A row need not alter anything to count as a change: the first passes an edit that does
    // nothing, and the last applies the configuration it has just queried.
    const std::vector<DisplayChangeRow> rows = {
        {"another program", [] { sim::changeDisplay(u"\\\\.\\DISPLAY1", [](sim::Display&) {}); }},
        {"a monitor plugged in", [&] { sim::plugInDisplay(monitor); }},
        {"a monitor unplugged", [] { sim::unplugDisplay(u"\\\\.\\DISPLAY2"); }},
        {"the lid takes the panel", [] { sim::shutLid(true); }},
        {"the lid gives it back", [] { sim::openLid(); }},
        {"a configuration applied", [] {
             UINT32 pathCount = 0;
             UINT32 modeCount = 0;
             // A failing ASSERT here leaves only this lambda, so the checks after row.change()
             // still run.
             ASSERT_EQ(GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount),
                       ERROR_SUCCESS);
             std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
             std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
             ASSERT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(),
                                          &modeCount, modes.data(), nullptr),
                       ERROR_SUCCESS);
             ASSERT_EQ(SetDisplayConfig(pathCount, paths.data(), modeCount, modes.data(),
                                        SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG),
                       ERROR_SUCCESS);
         }},
    };
    const HWND own = create(nullptr);
    const HWND messageOnly = create();
    const WindowsPumpedWindow other;
    for (const sim::DisplayChangeDelivery delivery :
         {sim::DisplayChangeDelivery::AfterTheCall, sim::DisplayChangeDelivery::InsideTheCall}) {
        sim::deliverDisplayChanges(delivery);
        const bool inside = delivery == sim::DisplayChangeDelivery::InsideTheCall;
        for (const DisplayChangeRow& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (inside ? ", inside" : ", after"));
            calls.clear();
            // The previous row ended by waiting for the other thread, so no late count from it can
            // land after this reset.
            WindowsPumpedWindow::displayChanges = 0;
            row.change();
            // Copied before the queue is pumped, so it holds just what arrived during the change
            // itself.
            const std::vector<Call> insideCalls = calls;
            EXPECT_EQ(insideCalls.size(), inside ? 1u : 0u);
            const std::optional<MSG> posted = peek();
            EXPECT_EQ(posted.has_value(), !inside);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            // Whichever way it was delivered, the change is heard exactly once on this thread, and
            // the message-only window hears nothing.
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].window, own);
            EXPECT_EQ(calls[0].message, UINT(WM_DISPLAYCHANGE));
            // For WM_DISPLAYCHANGE, wParam is the colour depth in bits per pixel.
            EXPECT_EQ(calls[0].wParam, WPARAM(32));
            // The other window counts on its own thread in both modes, so that thread has to
            // finish its queue before the counter is read.
            ASSERT_TRUE(other.settled());
            EXPECT_EQ(WindowsPumpedWindow::displayChanges, 1);
        }
    }
    // The primary's size, width in the low word.
    EXPECT_EQ(calls[0].lParam, LPARAM(1080 << 16 | 1920));
    // The lid shut without taking the panel changes no desktop.
    calls.clear();
    sim::shutLid(false);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(peek());
    ASSERT_TRUE(DestroyWindow(own));
    ASSERT_TRUE(DestroyWindow(messageOnly));
}

// The program's own module is the object the stand-ins are linked into.
TEST(ProgramModule, IsTheObjectThatHoldsTheProgramsCode)
{
    // FROM_ADDRESS makes the name argument an address inside the wanted module, hence the cast of
    // a function to a string pointer. UNCHANGED_REFCOUNT means there is no reference to give back
    // afterwards.
    HMODULE own = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&CreateWindowExW), &own));
    EXPECT_EQ(GetModuleHandleW(nullptr), own);
}

} // namespace
} // namespace Vonari
