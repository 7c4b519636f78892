// Window classes and windows, each window owned by the thread that created it, and the calls
// on the threads' message queues.

#include "DisplayModel.h"
#include "Failures.h"
#include "MessageQueue.h"
#include "ShellWindows.h"
#include "Waits.h"
#include "WindowBroadcasts.h"
#include "WindowRecords.h"

#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <sim/HostWindows.h>
#include <sim/Windows.h>
#include <synchapi.h>
#include <winbase.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace compat {
namespace {

struct WindowClass
{
    // Copied into each window at creation; SetWindowLongPtrW later replaces the window's copy, not
    // this one.
    WNDPROC procedure;
};

// Plain values throughout, so that windowOf can hand out a copy that outlives the lock.
struct Window
{
    std::u16string className;
    std::u16string name;
    WNDPROC procedure;
    LONG_PTR userData;
    // The owner: its queue receives the window's messages, and DestroyWindow refuses other
    // threads.
    DWORD thread;
    bool messageOnly;
    LONG_PTR style;
    WindowProperties properties;
    // A window of the host's toolkit, whose thread reads no queue of ours.
    bool adopted;
};

// Handles count up from here, never reused, clear of the pseudo parents such as HWND_MESSAGE.
constexpr uintptr_t kFirstWindow = 0x10000;
// CreateWindowExW adds the step before it uses the value, so the first handle is 0x10002.
constexpr uintptr_t kWindowStep = 2;

// The lock guards every member. It is not recursive, and window procedures call back into these
// functions, so no procedure may be run while it is held.
struct Windows
{
    std::mutex lock;
    std::map<std::u16string, WindowClass> classes;
    uintptr_t last = kFirstWindow;
    std::map<uintptr_t, Window> windows; // ordered, so oldest first
    // Raised before use, so the first class gets 0xC001. Like `last`, it keeps counting across
    // resetWindows.
    ATOM lastAtom = 0xC000;
    sim::DisplayChangeDelivery displayChanges = sim::DisplayChangeDelivery::AfterTheCall;
};

// How long a sender waits for a window's thread to answer, as Windows gives up on a hung one.
constexpr std::chrono::seconds kSendLimit{30};

Windows& windows()
{
    static Windows instance;
    return instance;
}

uintptr_t keyOf(HWND window)
{
    return reinterpret_cast<uintptr_t>(window);
}

// Returns a copy, so the caller can run the procedure with the lock released. The copy is a
// snapshot: the window may be changed or destroyed by another thread meanwhile.
std::optional<Window> windowOf(HWND window)
{
    Windows& w = windows();
    std::lock_guard guard(w.lock);
    const auto found = w.windows.find(keyOf(window));
    if (found == w.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    return found->second;
}

// One wait of MsgWaitForMultipleObjectsEx on the calling thread's queue.
class QueueInput final : public Waitable
{
public:
    // anyQueued carries MWMO_INPUTAVAILABLE through to hasInput. The queue is held by reference
    // and must outlive the wait.
    QueueInput(MessageQueue& queue, bool anyQueued)
        : queue(queue)
        , anyQueued(anyQueued)
    {
    }
    std::atomic<uint32_t>& word() override { return queue.word(); }
    bool shared() const override { return false; }
    // The word's value from the start of the wait is ignored; the queue itself decides whether
    // there is input.
    bool take(uint32_t) override { return queue.hasInput(anyQueued); }

private:
    MessageQueue& queue;
    bool anyQueued;
};

// Hands what other threads sent to this thread's windows to their procedures, as Windows does
// whenever a thread looks at its queue.
void deliverSent(MessageQueue& queue)
{
    // Runs until the queue has no more, so messages sent while a procedure runs are delivered too.
    while (const std::shared_ptr<SentMessage> sent = queue.nextSent()) {
        const MSG& m = sent->message;
        const std::optional<Window> found = windowOf(m.hwnd);
        // The procedure is looked up at delivery, not at sending. A window destroyed in between is
        // answered with 0, so that its sender does not wait out the limit.
        sent->answer(found ? found->procedure(m.hwnd, m.message, m.wParam, m.lParam) : 0);
    }
}

// The windows broadcasts reach, with their threads.
std::vector<std::pair<HWND, DWORD>> broadcastTargets()
{
    // A snapshot, so that callers can send with the lock released; a window in it may be gone by
    // the time its turn comes.
    Windows& w = windows();
    std::lock_guard guard(w.lock);
    std::vector<std::pair<HWND, DWORD>> targets;
    for (const auto& [key, window] : w.windows)
        if (!window.messageOnly && !window.adopted)
            targets.emplace_back(reinterpret_cast<HWND>(key), window.thread);
    return targets;
}

} // namespace
} // namespace compat

ATOM WINAPI RegisterClassW(const WNDCLASSW* wndClass)
{
    using namespace compat;
    if (failsByInjection("RegisterClassW"))
        return 0;
    if (wndClass == nullptr || wndClass->lpszClassName == nullptr ||
        wndClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Windows& w = windows();
    std::lock_guard guard(w.lock);
    // emplace does not replace: a second registration of a name fails and the first procedure
    // stays.
    if (!w.classes.emplace(wndClass->lpszClassName, WindowClass{wndClass->lpfnWndProc}).second) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    return ++w.lastAtom;
}

HWND WINAPI CreateWindowExW(DWORD, const WCHAR* className, const WCHAR* windowName, DWORD style,
                            int, int, int, int, HWND parent, HMENU, HINSTANCE, LPVOID)
{
    using namespace compat;
    if (failsByInjection("CreateWindowExW"))
        return nullptr;
    // Windows are either top-level or message-only; a real parent window is refused.
    if (className == nullptr || (parent != nullptr && parent != HWND_MESSAGE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Windows& w = windows();
    std::lock_guard guard(w.lock);
    const auto found = w.classes.find(className);
    if (found == w.classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    w.last += kWindowStep;
    // The procedure is not called here: once the lock is released, the window simply exists in the
    // table, owned by the calling thread.
    w.windows.emplace(w.last, Window{className, windowName != nullptr ? windowName : u"",
                                     found->second.procedure, 0, GetCurrentThreadId(),
                                     parent == HWND_MESSAGE, LONG_PTR(style), {}, false});
    return reinterpret_cast<HWND>(w.last);
}

BOOL WINAPI DestroyWindow(HWND window)
{
    using namespace compat;
    const std::optional<Window> found = windowOf(window);
    if (!found)
        return FALSE;
    if (found->thread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Called while the window is still in the table and the lock is free, so the procedure can
    // still use the handle, for instance to read its GWLP_USERDATA.
    found->procedure(window, WM_DESTROY, 0, 0);
    {
        Windows& w = windows();
        std::lock_guard guard(w.lock);
        // Erased by key, not through something found earlier, since the procedure may have changed
        // the table; erasing a missing key does nothing.
        w.windows.erase(keyOf(window));
    }
    // Comes after the erase, when new look-ups of the handle already fail, and drops what was
    // still queued for it.
    queueOf(found->thread)->discard(window);
    return TRUE;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM)
{
    // The window is destroyed, WM_DESTROY included, before this returns 0.
    if (message == WM_CLOSE)
        DestroyWindow(window);
    // A window that does not object lets the session end.
    return message == WM_QUERYENDSESSION ? TRUE : 0;
}

// Returns the previous value, which can itself be 0. Success leaves the last error alone, so a
// caller telling 0 from failure must clear it beforehand.
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    using namespace compat;
    if (failsByInjection("SetWindowLongPtrW"))
        return 0;
    Windows& w = windows();
    std::lock_guard guard(w.lock);
    const auto found = w.windows.find(keyOf(window));
    if (found == w.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Window& target = found->second;
    switch (index) {
    case GWLP_USERDATA:
        return std::exchange(target.userData, value);
    case GWLP_WNDPROC:
        // Takes effect at the next look-up of the window. A call already working from a windowOf
        // copy still runs the old procedure.
        return reinterpret_cast<LONG_PTR>(
            std::exchange(target.procedure, reinterpret_cast<WNDPROC>(value)));
    case GWL_STYLE:
        return std::exchange(target.style, value);
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index)
{
    using namespace compat;
    if (failsByInjection("GetWindowLongPtrW"))
        return 0;
    const std::optional<Window> found = windowOf(window);
    if (!found)
        return 0;
    switch (index) {
    case GWLP_USERDATA:
        return found->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(found->procedure);
    case GWL_STYLE:
        return found->style;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

BOOL WINAPI IsWindow(HWND window)
{
    // A handle the table does not hold can still be one of the shell's windows.
    return compat::windowOf(window).has_value() || compat::isShellWindow(window) ? TRUE : FALSE;
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace compat;
    // The shell's windows are asked first; no answer means the message goes on to the table's
    // windows.
    if (const std::optional<LRESULT> answer = shellAnswer(window, message, wParam, lParam))
        return *answer;
    const std::optional<Window> found = windowOf(window);
    if (!found)
        return 0;
    // Only the owning thread may send this way; sendToWindow is the one that crosses threads
    // through the queue.
    if (found->thread != GetCurrentThreadId()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    return found->procedure(window, message, wParam, lParam);
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace compat;
    // A null window makes a thread message, which goes to the caller's own queue.
    DWORD thread = GetCurrentThreadId();
    if (window != nullptr) {
        const std::optional<Window> found = windowOf(window);
        if (!found)
            return FALSE;
        thread = found->thread;
    }
    queueOf(thread)->post({window, message, wParam, lParam, 0, {}});
    return TRUE;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    using namespace compat;
    if (msg == nullptr || (removeMsg != PM_REMOVE && removeMsg != PM_NOREMOVE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::shared_ptr<MessageQueue> queue = queueOf(GetCurrentThreadId());
    // Comes before the look at posted messages, and even with PM_NOREMOVE. The procedures it runs
    // may post messages, which the look below can then find.
    deliverSent(*queue);
    const bool remove = removeMsg == PM_REMOVE;
    const std::optional<MSG> next = queue->next(window, filterMin, filterMax, remove);
    if (!next)
        return FALSE;
    *msg = *next;
    return TRUE;
}

// Three outcomes: -1 for a null msg, FALSE for WM_QUIT and TRUE for any other message. A caller
// that tests only for nonzero takes -1 for a message.
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax)
{
    using namespace compat;
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const std::shared_ptr<MessageQueue> queue = queueOf(GetCurrentThreadId());
    for (;;) {
        deliverSent(*queue);
        if (const std::optional<MSG> next = queue->next(window, filterMin, filterMax, true)) {
            *msg = *next;
            // msg has been filled for WM_QUIT as well.
            return next->message == WM_QUIT ? FALSE : TRUE;
        }
        Waitable* const waitable = queue.get();
        // Set around the wait alone, so it is off while deliverSent runs procedures. After waking
        // the loop starts over, since the cause may be a sent message or one that the filter
        // leaves out.
        queue->setWaiting(true);
        waitForAny(std::span(&waitable, 1), INFINITE);
        queue->setWaiting(false);
    }
}

// No character messages are made from keys, and FALSE says that nothing was translated.
BOOL WINAPI TranslateMessage(const MSG*)
{
    return FALSE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg)
{
    // Thread messages, posted with a null window, have no procedure to go to.
    if (msg == nullptr || msg->hwnd == nullptr)
        return 0;
    const std::optional<compat::Window> found = compat::windowOf(msg->hwnd);
    return found ? found->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

void WINAPI PostQuitMessage(int exitCode)
{
    compat::queueOf(GetCurrentThreadId())->postQuit(exitCode);
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                         DWORD wakeMask, DWORD flags)
{
    using namespace compat;
    if (failsByInjection("MsgWaitForMultipleObjectsEx"))
        return WAIT_FAILED;
    // One slot of the wait is kept for the queue, so the limit is MAXIMUM_WAIT_OBJECTS - 1
    // handles, 63 rather than 64.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Just the full wake mask is supported, and no flag but MWMO_INPUTAVAILABLE; MWMO_WAITALL and
    // MWMO_ALERTABLE are refused.
    if (wakeMask != QS_ALLINPUT || (flags & ~DWORD(MWMO_INPUTAVAILABLE)) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    // Held for the wait, so that a handle closed meanwhile leaves its object valid.
    std::array<std::shared_ptr<KernelObject>, MAXIMUM_WAIT_OBJECTS> objects;
    std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> waitables{};
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = objectAs<KernelObject>(handles[i], SYNCHRONIZE);
        waitables[i] = waitableOf(objects[i]);
        if (waitables[i] == nullptr)
            return WAIT_FAILED;
    }
    // Held until the return, because input refers to the queue.
    const std::shared_ptr<MessageQueue> queue = queueOf(GetCurrentThreadId());
    QueueInput input(*queue, (flags & MWMO_INPUTAVAILABLE) != 0);
    // The queue comes after the handles: with two of them, WAIT_OBJECT_0 + 2 means input.
    // waitForAny tries the lowest index first, so a signalled handle wins over input. Sent
    // messages are not delivered here, only by the next PeekMessageW or GetMessageW.
    waitables[count] = &input;
    return waitForAny(std::span(waitables.data(), count + 1), milliseconds);
}

namespace compat {

LRESULT sendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const std::optional<Window> found = windowOf(window);
    if (!found)
        return 0;
    // Called directly, since a thread waiting for its own queue would never get to answer.
    if (found->thread == GetCurrentThreadId())
        return found->procedure(window, message, wParam, lParam);
    // Shared with the queue, so the message still exists if the window's thread answers after the
    // sender has given up.
    const auto sent = std::make_shared<SentMessage>(MSG{window, message, wParam, lParam, 0, {}});
    queueOf(found->thread)->send(sent);
    return sent->wait(kSendLimit);
}

// Goes through the queue even for a window of the calling thread, so no procedure runs inside this
// call. An unknown window is skipped.
void sendWithoutWaiting(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (const std::optional<Window> found = windowOf(window))
        queueOf(found->thread)->send(
            std::make_shared<SentMessage>(MSG{window, message, wParam, lParam, 0, {}}));
}

std::vector<LRESULT> sendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::vector<LRESULT> answers;
    // Each window must answer or time out before the next is asked. One destroyed by an earlier
    // answer still adds a 0, so there are as many answers as targets.
    for (const auto& [window, thread] : broadcastTargets())
        answers.push_back(sendToWindow(window, message, wParam, lParam));
    return answers;
}

void broadcastDisplayChange()
{
    constexpr WPARAM kBitsPerPixel = 32;
    // Height in the high word, width in the low: 1920 by 1080 gives 0x04380780. Without an
    // attached primary display it is 0.
    const LPARAM primarySize =
        DisplayModel::instance().read([](const std::vector<ModelDisplay>& all) {
            for (const ModelDisplay& entry : all)
                if (entry.display.attached && entry.display.primary)
                    return LPARAM((entry.display.height & 0xFFFF) << 16 |
                                  (entry.display.width & 0xFFFF));
            return LPARAM(0);
        });
    sim::DisplayChangeDelivery delivery;
    {
        // Copied out under the lock, which must be free again before the loop: sending and posting
        // both take it.
        Windows& w = windows();
        std::lock_guard guard(w.lock);
        delivery = w.displayChanges;
    }
    const bool inside = delivery == sim::DisplayChangeDelivery::InsideTheCall;
    for (const auto& [window, thread] : broadcastTargets()) {
        // Only windows of the calling thread can be called inside the change. Those of other
        // threads get a posted message in either mode, so this never waits for another thread.
        if (inside && thread == GetCurrentThreadId())
            sendToWindow(window, WM_DISPLAYCHANGE, kBitsPerPixel, primarySize);
        else
            PostMessageW(window, WM_DISPLAYCHANGE, kBitsPerPixel, primarySize);
    }
}

bool withWindowProperties(HWND window, const std::function<void(WindowProperties&)>& use)
{
    Windows& w = windows();
    std::lock_guard guard(w.lock);
    const auto found = w.windows.find(keyOf(window));
    if (found == w.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Runs with the lock held: `use` must not call anything that looks up a window, such as
    // IsWindow or PostMessageW, or the thread deadlocks.
    use(found->second.properties);
    return true;
}

} // namespace compat

namespace sim {

// The calling thread is recorded as the owner, so call it on the toolkit's own thread. Returns
// false for null and for a handle already in the table, whose entry is left as it was.
bool adoptHostWindow(HWND window, LONG_PTR style)
{
    compat::Windows& w = compat::windows();
    std::lock_guard guard(w.lock);
    return window != nullptr &&
           w.windows
               .emplace(compat::keyOf(window),
                        compat::Window{u"", u"", &DefWindowProcW, 0, GetCurrentThreadId(), false,
                                       style, {}, true})
               .second;
}

// Sends no WM_DESTROY, unlike DestroyWindow, and ignores an unknown handle.
void dropHostWindow(HWND window)
{
    std::optional<DWORD> thread;
    {
        compat::Windows& w = compat::windows();
        std::lock_guard guard(w.lock);
        const auto found = w.windows.find(compat::keyOf(window));
        if (found == w.windows.end())
            return;
        // Kept past the erase, which destroys the entry, for clearing the queue once the lock is
        // released.
        thread = found->second.thread;
        w.windows.erase(found);
    }
    compat::queueOf(*thread)->discard(window);
}

// Adopted windows are listed too, with empty class and window names.
std::vector<OpenWindow> openWindows()
{
    compat::Windows& w = compat::windows();
    std::lock_guard guard(w.lock);
    std::vector<OpenWindow> open;
    for (const auto& [key, window] : w.windows)
        open.push_back({reinterpret_cast<HWND>(key), window.className, window.name,
                        window.thread, window.messageOnly});
    return open;
}

// Stays in force until changed again or until resetWindows.
void deliverDisplayChanges(DisplayChangeDelivery delivery)
{
    compat::Windows& w = compat::windows();
    std::lock_guard guard(w.lock);
    w.displayChanges = delivery;
}

bool waitingForMessages(DWORD thread)
{
    // A thread without a queue counts as not waiting, and below as having nothing queued.
    const std::shared_ptr<compat::MessageQueue> queue = compat::existingQueueOf(thread);
    return queue != nullptr && queue->idle();
}

size_t queuedMessages(DWORD thread)
{
    const std::shared_ptr<compat::MessageQueue> queue = compat::existingQueueOf(thread);
    return queue != nullptr ? queue->posted() : 0;
}

// Windows vanish without WM_DESTROY. The handle counter is not set back, so a handle created
// before the reset does not come to name a new window.
void resetWindows()
{
    {
        compat::Windows& w = compat::windows();
        std::lock_guard guard(w.lock);
        w.classes.clear();
        w.windows.clear();
        w.displayChanges = DisplayChangeDelivery::AfterTheCall;
    }
    compat::dropQueues();
}

} // namespace sim
