// The simulated shell: Explorer's notification-area windows and toolbars, whose records live in
// Explorer's memory.

#include "ShellWindows.h"

#include "ProcessTable.h"
#include "Utf.h"

#include <commctrl.h>
#include <errhandlingapi.h>
#include <sim/Shell.h>
#include <winerror.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace compat {
namespace {

// Handles clear of the window table's, which count up from 0x10000.
constexpr uintptr_t kFirstShellWindow = 0x7f000000;
// Added before each use, so the first window gets 0x7f000002.
constexpr uintptr_t kShellWindowStep = 2;
// Width and height of a button in pixels; toolbars are a single row of them, starting at x = 0.
constexpr int kButtonSize = 24;
constexpr size_t kIconRecordBytes = 32;
// Room for 256 UTF-16 units, of which setTrayButtons fills at most 255.
constexpr size_t kTextBlockBytes = 512;
constexpr BYTE kEnabledState = 0x04;

struct ShellWindow
{
    HWND handle;
    HWND parent;
    std::u16string className;
};

// One tray icon. record and text are addresses in Explorer's memory, not pointers of this process,
// so they can be followed only through that process's memory().
struct Button
{
    sim::TrayButton shown;
    uint64_t record; // Explorer's icon record: the owner window first
    uint64_t text;
};

// Everything here is guarded by lock. In both arrays slot 0 is the taskbar's toolbar and slot 1
// the overflow's, as slotOf maps them; a toolbar the layout lacks stays null.
struct Shell
{
    std::mutex lock;
    DWORD explorer = 0;
    std::vector<ShellWindow> windows; // in creation order, parents first
    std::array<HWND, 2> toolbars{};
    std::array<std::vector<Button>, 2> buttons;
    std::vector<sim::PointerVisit> visits;
    uintptr_t last = kFirstShellWindow;
};

Shell& shell()
{
    static Shell instance;
    return instance;
}

// No windows, buttons or visits; under the shell's lock.
void clear(Shell& s)
{
    // last is deliberately absent from this list: handles go on counting, so one from an earlier
    // shell cannot match a window of the next.
    s.explorer = 0;
    s.windows.clear();
    s.toolbars = {};
    s.buttons = {};
    s.visits.clear();
}

size_t slotOf(sim::TrayToolbar toolbar)
{
    return toolbar == sim::TrayToolbar::Taskbar ? 0 : 1;
}

// Explorer, while it runs; null otherwise. Under the shell's lock.
std::shared_ptr<SimulatedProcess> runningExplorer(const Shell& s)
{
    std::shared_ptr<SimulatedProcess> process = findProcess(s.explorer);
    return process != nullptr && process->running() ? process : nullptr;
}

const ShellWindow* liveWindow(const Shell& s, HWND window)
{
    // Once Explorer stops, its windows count as gone although the list still holds them. The
    // pointer returned aims into that list and is good only under the lock.
    if (window == nullptr || runningExplorer(s) == nullptr)
        return nullptr;
    const auto found = std::ranges::find(s.windows, window, &ShellWindow::handle);
    return found != s.windows.end() ? &*found : nullptr;
}

HWND addWindow(Shell& s, HWND parent, std::u16string className)
{
    s.last += kShellWindowStep;
    const HWND handle = reinterpret_cast<HWND>(s.last);
    s.windows.push_back({handle, parent, std::move(className)});
    return handle;
}

// The toolbar slot of a window, or -1.
int toolbarSlot(const Shell& s, HWND window)
{
    // The null test matters: a missing toolbar is stored as null, so a null window would otherwise
    // match its slot.
    const auto found = std::ranges::find(s.toolbars, window);
    return found != s.toolbars.end() && window != nullptr ? int(found - s.toolbars.begin()) : -1;
}

// The button's index serves as its command too. dwData and iString carry Explorer's addresses,
// which a reader has to fetch from that process.
TBBUTTON recordOf(const Button& button, int index)
{
    TBBUTTON record{};
    record.iBitmap = index;
    record.idCommand = index;
    record.fsState = kEnabledState;
    record.dwData = DWORD_PTR(button.record);
    record.iString = INT_PTR(button.text);
    return record;
}

RECT rectOf(int index)
{
    // Button 2 covers x from 48 to 71 and y from 0 to 23; right and bottom are exclusive.
    return RECT{index * kButtonSize, 0, (index + 1) * kButtonSize, kButtonSize};
}

// The toolbar's answer to one message, under the shell's lock; the pointer's visit aside.
LRESULT toolbarAnswer(Shell& s, SimulatedProcess& explorer, size_t slot, UINT message,
                      WPARAM wParam, LPARAM lParam)
{
    const std::vector<Button>& buttons = s.buttons[slot];
    // wParam is unsigned, so a negative index arrives as a huge one and is refused as well.
    const bool known = wParam < buttons.size();
    // For the two messages that fill a structure, lParam is an address in Explorer's memory. The
    // answer is therefore written through memory(), and a failed write gives FALSE.
    const uint64_t out = uint64_t(lParam);
    switch (message) {
    case TB_BUTTONCOUNT:
        return LRESULT(buttons.size());
    case TB_GETBUTTON: {
        if (!known)
            return FALSE;
        const TBBUTTON record = recordOf(buttons[wParam], int(wParam));
        return explorer.memory().write(out, &record, sizeof record) ? TRUE : FALSE;
    }
    case TB_GETITEMRECT: {
        if (!known)
            return FALSE;
        const RECT rect = rectOf(int(wParam));
        return explorer.memory().write(out, &rect, sizeof rect) ? TRUE : FALSE;
    }
    default:
        return 0;
    }
}

// The pointer passing over the toolbar: the button under it goes when its owner is gone.
void pointerOver(size_t slot, LPARAM lParam)
{
    // The casts through int16_t keep the sign: a low word of 0xFFFF is x = -1, not 65535.
    const int x = int(int16_t(lParam & 0xFFFF));
    const int y = int(int16_t((lParam >> 16) & 0xFFFF));
    Shell& s = shell();
    std::unique_lock guard(s.lock);
    // At (50, 10) the index is 50 / 24 = 2. Negative x is excluded before dividing, because -5 /
    // 24 rounds to 0 and would hit the first button.
    const int index = y >= 0 && y < kButtonSize && x >= 0 ? x / kButtonSize : -1;
    const bool onButton = index >= 0 && size_t(index) < s.buttons[slot].size();
    const auto toolbar = slot == 0 ? sim::TrayToolbar::Taskbar : sim::TrayToolbar::Overflow;
    // Recorded even when no button is hit, with -1 as the index.
    s.visits.push_back({toolbar, onButton ? index : -1});
    if (!onButton)
        return;
    const HWND owner = s.buttons[slot][size_t(index)].shown.owner;
    // IsWindow asks the shell too, so it runs without the shell's lock.
    guard.unlock();
    const bool gone = IsWindow(owner) == FALSE;
    guard.lock();
    std::vector<Button>& buttons = s.buttons[slot];
    // The buttons may have changed while the lock was open, so the index and the owner are checked
    // again before erasing. Later buttons then move one place to the left.
    if (gone && size_t(index) < buttons.size() && buttons[size_t(index)].shown.owner == owner)
        buttons.erase(buttons.begin() + index);
}

} // namespace

bool isShellWindow(HWND window)
{
    Shell& s = shell();
    std::lock_guard guard(s.lock);
    return liveWindow(s, window) != nullptr;
}

std::optional<DWORD> shellWindowProcess(HWND window)
{
    Shell& s = shell();
    std::lock_guard guard(s.lock);
    if (liveWindow(s, window) == nullptr)
        return std::nullopt;
    return s.explorer;
}

// An empty result means the window is not the shell's; zero is the answer of its windows that are
// not toolbars.
std::optional<LRESULT> shellAnswer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    size_t slot = 0;
    {
        Shell& s = shell();
        std::lock_guard guard(s.lock);
        if (liveWindow(s, window) == nullptr)
            return std::nullopt;
        const int found = toolbarSlot(s, window);
        if (found < 0)
            return LRESULT(0);
        slot = size_t(found);
        if (message != WM_MOUSEMOVE)
            return toolbarAnswer(s, *runningExplorer(s), slot, message, wParam, lParam);
    }
    // Called after the guard's scope has ended, since pointerOver takes the same non-recursive
    // mutex itself.
    pointerOver(slot, lParam);
    return LRESULT(0);
}

} // namespace compat

HWND WINAPI FindWindowExW(HWND parent, HWND after, const WCHAR* className, const WCHAR* windowName)
{
    using namespace compat;
    Shell& s = shell();
    std::lock_guard guard(s.lock);
    // Only the shell's own windows are searched, in creation order, and none are found while
    // Explorer is not running.
    if (runningExplorer(s) != nullptr) {
        const std::u16string wanted = className != nullptr ? foldedCase(className) : u"";
        // With after given, windows up to and including it are skipped. A handle that is not in
        // the list therefore skips them all and the search fails.
        bool past = after == nullptr;
        for (const ShellWindow& window : s.windows) {
            if (!past) {
                past = window.handle == after;
                continue;
            }
            // The shell's windows have no titles.
            const bool classMatches =
                className == nullptr || foldedCase(window.className) == wanted;
            // The parent must match exactly: a null parent finds top-level windows only, never
            // nested ones. A non-empty window name matches nothing.
            if (window.parent == parent && classMatches
                && (windowName == nullptr || *windowName == 0))
                return window.handle;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

namespace sim {

void startShell(DWORD explorer, const ShellLayout& layout)
{
    compat::Shell& s = compat::shell();
    std::lock_guard guard(s.lock);
    // A second start replaces the first shell, including its buttons and recorded visits.
    compat::clear(s);
    s.explorer = explorer;
    if (layout.taskbar) {
        const HWND taskbar = compat::addWindow(s, nullptr, u"Shell_TrayWnd");
        // holder is the innermost window so far; the toolbar becomes a child of the pager when
        // there is one, otherwise of TrayNotifyWnd.
        HWND holder = compat::addWindow(s, taskbar, u"TrayNotifyWnd");
        if (layout.pager)
            holder = compat::addWindow(s, holder, u"SysPager");
        s.toolbars[0] = compat::addWindow(s, holder, u"ToolbarWindow32");
    }
    if (layout.overflow) {
        const HWND overflow = compat::addWindow(s, nullptr, u"NotifyIconOverflowWindow");
        s.toolbars[1] = compat::addWindow(s, overflow, u"ToolbarWindow32");
    }
}

// Replaces a toolbar's buttons and places their records in Explorer's memory, so startShell must
// have named an existing process first. It does not ask whether the layout has that toolbar.
void setTrayButtons(TrayToolbar toolbar, const std::vector<TrayButton>& buttons)
{
    compat::Shell& s = compat::shell();
    std::lock_guard guard(s.lock);
    const std::shared_ptr<compat::SimulatedProcess> explorer = compat::findProcess(s.explorer);
    if (explorer == nullptr)
        throw std::logic_error("the shell has no Explorer process");
    std::vector<compat::Button>& kept = s.buttons[compat::slotOf(toolbar)];
    kept.clear();
    for (const TrayButton& button : buttons) {
        compat::ProcessMemory& memory = explorer->memory();
        const uint64_t record = memory.place(compat::kIconRecordBytes, false);
        // The owner's handle goes to the very start of the record, as 8 bytes.
        const uint64_t owner = reinterpret_cast<uint64_t>(button.owner);
        memory.write(record, &owner, sizeof owner);
        const uint64_t text = memory.place(compat::kTextBlockBytes, false);
        // 512 / 2 - 1 = 255 units at most: a text of 300 is cut to 255 and the block's last unit
        // is left unwritten. The button kept here still has the full text.
        const size_t units = std::min(button.text.size(), compat::kTextBlockBytes / 2 - 1);
        memory.write(text, button.text.data(), units * sizeof(char16_t));
        kept.push_back({button, record, text});
    }
}

std::vector<TrayButton> trayButtons(TrayToolbar toolbar)
{
    compat::Shell& s = compat::shell();
    std::lock_guard guard(s.lock);
    std::vector<TrayButton> shown;
    for (const compat::Button& button : s.buttons[compat::slotOf(toolbar)])
        shown.push_back(button.shown);
    return shown;
}

HWND trayToolbarWindow(TrayToolbar toolbar)
{
    compat::Shell& s = compat::shell();
    std::lock_guard guard(s.lock);
    // Null when the layout has no such toolbar. Unlike the window lookups, this does not ask
    // whether Explorer still runs.
    return s.toolbars[compat::slotOf(toolbar)];
}

std::vector<PointerVisit> pointerVisits()
{
    compat::Shell& s = compat::shell();
    std::lock_guard guard(s.lock);
    return s.visits;
}

void resetShell()
{
    compat::Shell& s = compat::shell();
    std::lock_guard guard(s.lock);
    compat::clear(s);
}

} // namespace sim
