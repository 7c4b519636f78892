/*
 * Clears leftover tray icons out of the taskbar and can start Explorer. The sweep finds up to two
 * toolbars, opens a page of memory in the process that owns each, and has the stale buttons looked
 * up through it. The same page then receives each button's rectangle, and a mouse move is sent to
 * the middle of it. Every buffer is released before the next toolbar is opened. Starting Explorer
 * is independent of the sweep and shares no state with it.
 */
#include "common/NotificationAreaUpkeep.h"

#include "base/WideText.h"
#include "common/StaleTrayButtons.h"
#include "common/TrayLog.h"

#include <commctrl.h>

#include <QDir>

#include <array>

namespace Vonari {
namespace {

const QString kExplorerImage = QStringLiteral("\\explorer.exe");

HWND child(HWND parent, const WCHAR* className)
{
    // A null parent must stop the search here: FindWindowExW takes null for the desktop and would
    // go through the top-level windows instead. The guard also lets lookups be chained, with one
    // missing window making the rest null.
    return parent != nullptr ? FindWindowExW(parent, nullptr, className, nullptr) : nullptr;
}

// The taskbar's notification toolbar, and the overflow's; either may be missing.
std::array<HWND, 2> notificationToolbars()
{
    const HWND notify = child(FindWindowExW(nullptr, nullptr, W("Shell_TrayWnd"), nullptr),
                              W("TrayNotifyWnd"));
    const HWND pager = child(notify, W("SysPager"));
    // The toolbar is looked for inside the pager when there is one, and directly under the
    // notification window otherwise.
    return {child(pager != nullptr ? pager : notify, W("ToolbarWindow32")),
            child(FindWindowExW(nullptr, nullptr, W("NotifyIconOverflowWindow"), nullptr),
                  W("ToolbarWindow32"))};
}

// A page in the toolbar's process; without one, the buffer holds no page.
RemoteBuffer openBuffer(HWND toolbar)
{
    // Filled step by step, so a failure part-way still returns what was opened, and the caller has
    // to release the buffer in either case.
    RemoteBuffer buffer;
    buffer.toolbar = toolbar;
    DWORD processId = 0;
    GetWindowThreadProcessId(toolbar, &processId);
    if (processId == 0)
        return buffer;
    buffer.process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                                 FALSE, processId);
    if (buffer.process != nullptr)
        buffer.page = VirtualAllocEx(buffer.process, nullptr, RemoteBuffer::kBytes,
                                     MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    return buffer;
}

// Passes the pointer over the button; whether its rectangle could be read.
bool touchButton(const RemoteBuffer& buffer, int index)
{
    // The toolbar writes the rectangle through this pointer in its own process, so the address
    // must be valid there, which is why the page was allocated in that process. SendMessageW
    // returns only after the toolbar has handled the message, so the page can be read straight
    // away.
    SendMessageW(buffer.toolbar, TB_GETITEMRECT, WPARAM(index), LPARAM(buffer.page));
    RECT rect{};
    SIZE_T read = 0;
    if (!ReadProcessMemory(buffer.process, buffer.page, &rect, sizeof rect, &read)
        || read != sizeof rect)
        return false;
    // The rectangle is in the toolbar's own client coordinates, as WM_MOUSEMOVE expects. One from
    // (24, 0) to (48, 24) gives the point (36, 12). Only the message is sent; the real pointer
    // stays where it is.
    SendMessageW(buffer.toolbar, WM_MOUSEMOVE, 0,
                 MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
    return true;
}

} // namespace

int sweepStaleTrayIcons(const QString& tooltip)
{
    int touched = 0;
    int found = 0;
    for (const HWND toolbar : notificationToolbars()) {
        if (toolbar == nullptr)
            continue;
        // Counted before the buffer is tried, so a toolbar that exists but cannot be read does not
        // lead to the message that there is none.
        ++found;
        RemoteBuffer buffer = openBuffer(toolbar);
        if (buffer.page == nullptr) {
            TrayLog::trace("tray") << "cannot read the notification area toolbar";
            // Needed without a page as well, because the process may have been opened before the
            // allocation failed.
            buffer.release();
            continue;
        }
        const QList<int> stale = staleTrayButtons(buffer, tooltip);
        // Highest first, so that a button the shell drops does not move those still to come.
        for (auto index = stale.crbegin(); index != stale.crend(); ++index)
            touched += touchButton(buffer, *index) ? 1 : 0;
        buffer.release();
    }
    if (touched > 0)
        TrayLog::info("tray") << "the shell was still showing " << touched
                              << " of our icons for processes that are gone; asked it to drop them";
    else if (found == 0)
        TrayLog::trace("tray") << "no classic notification toolbar to read; an icon left "
                               << "behind by a crash stays until the pointer passes over it";
    return touched;
}

bool restartExplorer(HANDLE token)
{
    WCHAR folder[MAX_PATH];
    // The length leaves out the terminator when the folder fits. A result of MAX_PATH or more is
    // the room it would have needed, and the buffer then holds no usable path.
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // Without the folder the command line would name whatever "\explorer.exe" the current
    // drive holds; nothing is started then.
    if (length == 0 || length >= MAX_PATH)
        return false;
    const QString windows =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(folder), qsizetype(length));
    // Quoted so that a folder with blanks stays one program name. It has to be a writable buffer,
    // as CreateProcessW may modify its command line in place.
    WideString commandLine =
        toWideString(QLatin1Char('"') + QDir::toNativeSeparators(windows + kExplorerImage)
                     + QLatin1Char('"'));
    PROCESS_INFORMATION started{};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without a token this is false at once, and the plain start below is the first attempt
    // instead of the fallback.
    bool ok = token != nullptr
              && CreateProcessWithTokenW(token, 0, nullptr, commandLine.data(), 0, nullptr,
                                         nullptr, &startup, &started);
    if (!ok) {
        STARTUPINFOW plain{};
        plain.cb = sizeof plain;
        ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &plain, &started);
    }
    if (!ok)
        return false;
    // Closing both handles only gives up this program's references; the started Explorer runs on.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

} // namespace Vonari
