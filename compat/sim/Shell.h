#pragma once

// The simulated shell: Explorer's notification-area windows, as tests set them up and inspect
// them.
//
// What it models: the taskbar ("Shell_TrayWnd", its child "TrayNotifyWnd", in that "SysPager"
// when the shell has one, and in the innermost the toolbar "ToolbarWindow32") and the overflow
// ("NotifyIconOverflowWindow" with its "ToolbarWindow32"), all windows of one Explorer process
// of the process table (<sim/Processes.h>); they exist while that process runs. Each toolbar
// holds buttons a test sets: the window that owns the icon and the icon's text. Explorer keeps
// every button's icon record (its first field the owner window) and text (UTF-16, in a block of
// 512 bytes) in its own memory, where the TBBUTTON's data and text fields point. The toolbars
// answer TB_BUTTONCOUNT, TB_GETBUTTON and TB_GETITEMRECT into a block of Explorer's memory
// (button i stands at x from 24 i to 24 i + 24, y from 0 to 24); WM_MOUSEMOVE over a button
// whose owner is no window any more drops that button, as the shell does when the pointer
// passes over an icon of a program that is gone.

#include <winuser.h>

#include <string>
#include <vector>

namespace sim {

enum class TrayToolbar
{
    Taskbar,
    Overflow,
};

struct ShellLayout
{
    bool taskbar = true;
    bool pager = true;
    bool overflow = true;
};
// The shell's windows for the Explorer process `explorer` (of <sim/Processes.h>), replacing any
// shell before.
void startShell(DWORD explorer, const ShellLayout& layout = {});

struct TrayButton
{
    HWND owner;
    std::u16string text;
};
void setTrayButtons(TrayToolbar toolbar, const std::vector<TrayButton>& buttons);
std::vector<TrayButton> trayButtons(TrayToolbar toolbar);

// The toolbar's window; null when the shell has none.
HWND trayToolbarWindow(TrayToolbar toolbar);

// Each WM_MOUSEMOVE a toolbar received: the index of the button under the point then, or -1.
struct PointerVisit
{
    TrayToolbar toolbar;
    int button;
};
std::vector<PointerVisit> pointerVisits();

// No shell.
void resetShell();

} // namespace sim
