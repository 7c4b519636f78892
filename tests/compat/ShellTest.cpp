/*
 * Reads the simulated taskbar through the calls a foreign process would use: finding windows by
 * class, sending toolbar messages, and copying the answers out of Explorer's memory. liveWindow
 * and deadWindow supply icon owners that do and do not exist, which decides whether an icon
 * survives the pointer. The tests that need Explorer add its process first and start the shell for
 * it, since the windows belong to that process and vanish with it. The remaining tests check
 * conversions of paths, identifiers, times and colours against fixed values.
 */
#include <windows.h>

#include <combaseapi.h>
#include <commctrl.h>
#include <shlobj.h>

#include <sim/KnownFolders.h>
#include <sim/Machine.h>
#include <sim/Processes.h>
#include <sim/Shell.h>
#include <sim/SysColors.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// The simulated shell's notification-area windows and toolbars, read from Explorer's memory as
// another process reads them; the known folders and identifiers as text; the system colours.

namespace Vonari {
namespace {

LRESULT CALLBACK quietProcedure(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// A window of this thread, alive for the test.
HWND liveWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &quietProcedure;
    windowClass.lpszClassName = u"IconOwner";
    // The result is not looked at, because each call registers the same class name again and only
    // the first needs to succeed.
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, u"IconOwner", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                           nullptr);
}

HWND deadWindow()
{
    // Gives a handle that was once real but no longer names a window, as an icon whose program has
    // ended would hold.
    const HWND window = liveWindow();
    DestroyWindow(window);
    return window;
}

TEST(Shell, WindowsAreFoundByClassAndBelongToExplorerWhileItRuns)
{
    const DWORD explorer = sim::addProcess({u"C:\\Windows\\explorer.exe", 1, {}});
    sim::startShell(explorer, {.taskbar = true, .pager = false, .overflow = true});
    // The class is given in lower case and still matches: class names are compared without regard
    // to case.
    const HWND taskbar = FindWindowExW(nullptr, nullptr, u"shell_traywnd", nullptr);
    const HWND notify = FindWindowExW(taskbar, nullptr, u"TrayNotifyWnd", nullptr);
    ASSERT_NE(notify, nullptr);
    // The shell was started without a pager, so this search must fail, and the toolbar hangs
    // directly under the notification window.
    EXPECT_EQ(FindWindowExW(notify, nullptr, u"SysPager", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    const HWND toolbar = FindWindowExW(notify, nullptr, u"ToolbarWindow32", nullptr);
    EXPECT_EQ(toolbar, sim::trayToolbarWindow(sim::TrayToolbar::Taskbar));
    // A child is not found among the top-level windows.
    EXPECT_EQ(FindWindowExW(nullptr, nullptr, u"ToolbarWindow32", nullptr), nullptr);

    DWORD owner = 0;
    GetWindowThreadProcessId(toolbar, &owner);
    EXPECT_EQ(owner, explorer);
    EXPECT_TRUE(IsWindow(toolbar));

    // Ending the process, not closing a window, is what must make the toolbar handle invalid and
    // the taskbar impossible to find.
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, explorer);
    TerminateProcess(process, 1);
    CloseHandle(process);
    EXPECT_FALSE(IsWindow(toolbar));
    EXPECT_EQ(FindWindowExW(nullptr, nullptr, u"Shell_TrayWnd", nullptr), nullptr);
}

TEST(Shell, ToolbarsCopyTheirRecordsIntoExplorerAndDropDeadIconsUnderThePointer)
{
    const DWORD explorer = sim::addProcess({u"C:\\Windows\\explorer.exe", 1, {}});
    sim::startShell(explorer);
    const HWND alive = liveWindow();
    // The order fixes the indexes used below: button 0 has a live owner, button 1 a dead one.
    sim::setTrayButtons(sim::TrayToolbar::Overflow,
                        {{alive, u"Clock"}, {deadWindow(), u"Brevane Link"}});
    const HWND toolbar = sim::trayToolbarWindow(sim::TrayToolbar::Overflow);
    ASSERT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 2);

    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, explorer);
    // The toolbar writes its answer to an address in its own process, so the page is allocated in
    // Explorer and then read back from there.
    void* page = VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETBUTTON, 1, LPARAM(page)));
    TBBUTTON button{};
    SIZE_T read = 0;
    ASSERT_TRUE(ReadProcessMemory(process, page, &button, sizeof button, &read));
    uint64_t record[4] = {};
    // dwData and iString are addresses in Explorer too, so each needs a read of its own. The
    // record's first value is the owner's window handle.
    ASSERT_TRUE(ReadProcessMemory(process, reinterpret_cast<void*>(button.dwData), record,
                                  sizeof record, &read));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(record[0])));
    char16_t text[256] = {};
    ASSERT_TRUE(ReadProcessMemory(process, reinterpret_cast<void*>(button.iString), text, 512,
                                  &read));
    EXPECT_EQ(std::u16string(text), u"Brevane Link");
    // Two buttons have indexes 0 and 1, so 2 is the first one refused.
    EXPECT_FALSE(SendMessageW(toolbar, TB_GETBUTTON, 2, LPARAM(page)));

    // The same page is reused, which works because the button record has already been copied out.
    // The rectangle from 24 to 48 puts button 1 second in a row of 24-wide buttons.
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, 1, LPARAM(page)));
    RECT rect{};
    ASSERT_TRUE(ReadProcessMemory(process, page, &rect, sizeof rect, &read));
    EXPECT_EQ(rect.left, 24);
    EXPECT_EQ(rect.right, 48);

    // Over the live owner's icon nothing goes; over the dead one's, it does.
    SendMessageW(toolbar, WM_MOUSEMOVE, 0, MAKELPARAM(12, 12));
    SendMessageW(toolbar, WM_MOUSEMOVE, 0, MAKELPARAM(36, 12));
    SendMessageW(toolbar, WM_MOUSEMOVE, 0, MAKELPARAM(36, 12));
    const std::vector<sim::PointerVisit> visits = sim::pointerVisits();
    ASSERT_EQ(visits.size(), 3u);
    EXPECT_EQ(visits[0].button, 0);
    EXPECT_EQ(visits[1].button, 1);
    EXPECT_EQ(visits[2].button, -1);
    ASSERT_EQ(sim::trayButtons(sim::TrayToolbar::Overflow).size(), 1u);
    EXPECT_EQ(sim::trayButtons(sim::TrayToolbar::Overflow)[0].text, u"Clock");

    VirtualFreeEx(process, page, 0, MEM_RELEASE);
    CloseHandle(process);
    DestroyWindow(alive);
}

TEST(Shell, KnownFoldersAndIdentifiersAsText)
{
    PWSTR path = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramFilesX64, KF_FLAG_DEFAULT, nullptr, &path), S_OK);
    EXPECT_EQ(std::u16string(path), u"C:\\Program Files");
    // The caller owns the returned path and has to free it with CoTaskMemFree.
    CoTaskMemFree(path);
    sim::setKnownFolder(FOLDERID_ProgramFilesX64, u"");
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramFilesX64, KF_FLAG_DEFAULT, nullptr, &path),
              E_FAIL);
    // A failed call overwrites the pointer with null, so the freed address from before does not
    // linger.
    EXPECT_EQ(path, nullptr);
    sim::setWindowsFolder(u"D:\\Win");
    WCHAR folder[MAX_PATH];
    // The path has six characters. On success the count leaves out the terminator; a buffer of six
    // is too short, and the answer is then the size needed with it, seven.
    EXPECT_EQ(GetWindowsDirectoryW(folder, MAX_PATH), 6u);
    EXPECT_EQ(std::u16string(folder), u"D:\\Win");
    EXPECT_EQ(GetWindowsDirectoryW(folder, 6), 7u);

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(FOLDERID_ProgramFilesX64, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{6D809377-6AF0-444B-8957-A3773F02200E}");
    CLSID back{};
    // Text is produced in upper case, but lower case must be read as well.
    ASSERT_EQ(CLSIDFromString(u"{6d809377-6af0-444b-8957-a3773f02200e}", &back), S_OK);
    EXPECT_TRUE(back == FOLDERID_ProgramFilesX64);
    CoTaskMemFree(text);
    // A missing closing brace, a bare fragment, a digit that is not hexadecimal, and a hyphen one
    // place too early.
    for (const char16_t* wrong : {u"{6D809377-6AF0-444B-8957-A3773F02200E", u"6D809377",
                                  u"{6D809377-6AF0-444B-8957-A3773F02200G}",
                                  u"{6D8093776-AF0-444B-8957-A3773F02200E}"})
        EXPECT_EQ(CLSIDFromString(wrong, &back), CO_E_CLASSSTRING) << std::string(wrong, wrong + 10);
}

TEST(Shell, SystemTimeBecomesFileTime)
{
    // The third field is the weekday, so this reads as Thursday, 1 January 1970.
    const SYSTEMTIME epoch{1970, 1, 4, 1, 0, 0, 0, 0};
    FILETIME ticks{};
    ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ticks));
    // File times count 100 ns steps from 1601. The 134774 days up to 1970 are 11644473600 seconds,
    // times ten million.
    EXPECT_EQ(uint64_t(ticks.dwHighDateTime) << 32 | ticks.dwLowDateTime, 116444736000000000u);
    const SYSTEMTIME leapDay{2024, 2, 4, 29, 23, 59, 59, 999};
    ASSERT_TRUE(SystemTimeToFileTime(&leapDay, &ticks));
    // 2023 is no leap year, so 29 February must be refused, while the same day in 2024 passes.
    const SYSTEMTIME notADay{2023, 2, 3, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&notADay, &ticks));
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_TRUE(SystemTimeToFileTime(&now, &ticks));
}

TEST(Shell, SystemColoursAreSettable)
{
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0x00FFFFFFu);
    // Colours are stored as 0x00BBGGRR, so this is red 0, green 0x78 and blue 0xD7. Likewise
    // 0x00102030 below has red 0x30 and blue 0x10.
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), 0x00D77800u);
    sim::setSysColor(COLOR_WINDOW, 0x00102030);
    EXPECT_EQ(GetRValue(GetSysColor(COLOR_WINDOW)), 0x30);
    EXPECT_EQ(GetBValue(GetSysColor(COLOR_WINDOW)), 0x10);
    EXPECT_THROW(sim::setSysColor(1, 0), std::invalid_argument);
    // An index past the last element reads as black, as Windows answers it.
    EXPECT_EQ(GetSysColor(99), 0u);
    sim::resetSysColors();
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0x00FFFFFFu);
}

} // namespace
} // namespace Vonari
