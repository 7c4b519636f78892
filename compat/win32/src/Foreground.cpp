// The foreground window: what a test set, else the input focus of the X display.

#include "ShellWindows.h"
#include "XcbReply.h"

#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <sim/Foreground.h>
#include <sim/Windows.h>
#include <winerror.h>
#include <winuser.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// What a test answers in place of the display. While set is true the display is not asked, even if
// the foreground window is null.
struct SetForeground
{
    std::mutex lock;
    bool set = false; // the test's answers, not the display's
    HWND foreground = nullptr;
    // Keeps each window a test ever put in front, not just the current one, so earlier ones still
    // resolve until the reset.
    std::map<HWND, DWORD> processes;
};

SetForeground& setForeground()
{
    static SetForeground instance;
    return instance;
}

// The handle is the X window's number itself, which GetWindowThreadProcessId turns back the same
// way.
HWND handleOf(xcb_window_t window)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
}

using compat::owned;

// One short-lived connection per question: the display a test runs on may change between
// questions, and a question every few hundred milliseconds costs little.
class XDisplay
{
public:
    XDisplay()
    {
        // Without a display name no connection is tried, and usable() answers false.
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && *name != '\0')
            m_connection = xcb_connect(nullptr, nullptr);
    }
    ~XDisplay()
    {
        if (m_connection != nullptr)
            xcb_disconnect(m_connection);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool usable() const
    {
        // xcb_connect reports failure through an error state on the connection, not through null,
        // so both have to be tested.
        return m_connection != nullptr && xcb_connection_has_error(m_connection) == 0;
    }

    // The child of the root that holds the focus, or is the focus.
    std::optional<xcb_window_t> focusTopLevel() const
    {
        const auto focus = owned(xcb_get_input_focus_reply(
            m_connection, xcb_get_input_focus(m_connection), nullptr));
        // The focus may be on nothing or follow the pointer; neither value names a window.
        if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
            return std::nullopt;
        xcb_window_t window = focus->focus;
        // Climbs from parent to parent until the next step would be the root. With the focus in C,
        // inside B, inside A on the root, it goes C, B, A and returns A. If the root itself has
        // the focus, or a window vanishes on the way, there is no answer.
        for (;;) {
            const auto tree = owned(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
            if (!tree || window == tree->root)
                return std::nullopt;
            if (tree->parent == tree->root)
                return window;
            window = tree->parent;
        }
    }

    std::optional<DWORD> processOf(xcb_window_t window) const
    {
        static constexpr char kPidName[] = "_NET_WM_PID";
        // The 1 asks for the atom only if it exists already, so the question adds nothing to the
        // server. The size leaves out the terminating null.
        const auto atom = owned(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, sizeof kPidName - 1, kPidName),
            nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE)
            return std::nullopt;
        const auto property = owned(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        // A missing property comes back with format 0. Requiring one 32-bit value keeps the read
        // below within the reply.
        if (!property || property->format != 32
            || xcb_get_property_value_length(property.get()) != 4)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
    }

private:
    xcb_connection_t* m_connection = nullptr;
};

// The thread that created the window, if it is one of this process's own.
std::optional<DWORD> creatorOf(HWND window)
{
    for (const sim::OpenWindow& open : sim::openWindows()) {
        if (open.window == window)
            return open.thread;
    }
    return std::nullopt;
}

} // namespace

HWND WINAPI GetForegroundWindow()
{
    {
        // The block ends the lock before the display is asked, so round trips to the server do not
        // hold up other callers.
        SetForeground& s = setForeground();
        std::lock_guard guard(s.lock);
        if (s.set)
            return s.foreground;
    }
    const XDisplay display;
    if (!display.usable())
        return nullptr;
    const std::optional<xcb_window_t> focus = display.focusTopLevel();
    return focus ? handleOf(*focus) : nullptr;
}

// Asks the sources in a fixed order: this process's own windows, the shell's windows, the test's
// answers, then the display. The first that knows the window decides.
DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    const auto answer = [processId](DWORD thread, DWORD process) {
        if (processId != nullptr)
            *processId = process;
        return thread;
    };
    if (const std::optional<DWORD> thread = creatorOf(window))
        return answer(*thread, GetCurrentProcessId());
    if (const std::optional<DWORD> explorer = compat::shellWindowProcess(window))
        return answer(*explorer + 1, *explorer);
    {
        SetForeground& s = setForeground();
        std::lock_guard guard(s.lock);
        // Once a test has answered, a window it never named is invalid and is not looked up on the
        // display.
        if (s.set) {
            const auto found = s.processes.find(window);
            // Only a process is known here, so its number also serves as the thread's.
            if (found != s.processes.end())
                return answer(found->second, found->second);
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    const XDisplay display;
    const uintptr_t id = reinterpret_cast<uintptr_t>(window);
    // X window numbers have 32 bits. A larger handle is turned away, as the cast would cut it down
    // to the number of some other window.
    if (window != nullptr && id <= UINT32_MAX && display.usable()) {
        if (const std::optional<DWORD> process = display.processOf(static_cast<xcb_window_t>(id)))
            return answer(*process, *process);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

namespace sim {

// A null window means that nothing is in the foreground, which differs from the reset: the display
// stays out of it. The process is then ignored.
void setForegroundWindow(HWND window, DWORD processId)
{
    SetForeground& s = setForeground();
    std::lock_guard guard(s.lock);
    s.set = true;
    s.foreground = window;
    if (window != nullptr)
        s.processes[window] = processId;
}

void resetForeground()
{
    SetForeground& s = setForeground();
    std::lock_guard guard(s.lock);
    // From here on the display answers again.
    s.set = false;
    s.foreground = nullptr;
    s.processes.clear();
}

} // namespace sim
