/*
 * Checks the sweep that removes tray icons whose owners are gone, and the restart of Explorer. A
 * fixture makes one living and one destroyed window, and fills the simulated toolbars with buttons
 * owned by either. The sweep reads each button out of Explorer's memory and moves the pointer over
 * the stale ones; tests compare its count with the recorded visits, the log and the memory still
 * reserved in Explorer. Failures are armed just before the call they are meant for, since their
 * position among the calls decides what they hit.
 */
#include "TrayLogCapture.h"

#include "common/NotificationAreaUpkeep.h"
#include "common/StaleTrayButtons.h"

#include <sim/KnownFolders.h>
#include <sim/Machine.h>
#include <sim/Processes.h>
#include <sim/Shell.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// The stale-icon sweep over the simulated shell's notification toolbars, and Explorer's
// restart.

namespace Vonari {
namespace {

using namespace Qt::StringLiterals;

const QString kTooltip = u"Brevane Link"_s;

LRESULT CALLBACK quietProcedure(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

class NotificationAreaUpkeep : public testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &quietProcedure;
        windowClass.lpszClassName = u"Owner";
        RegisterClassW(&windowClass);
        alive = CreateWindowExW(0, u"Owner", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
        dead = CreateWindowExW(0, u"Owner", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                               nullptr);
        // Leaves a handle that was once a window and no longer is, like the owner of an icon after
        // a crash.
        DestroyWindow(dead);
        explorer = sim::addProcess({u"C:\\Windows\\explorer.exe", 1, {}});
    }
    void TearDown() override { DestroyWindow(alive); }

    // Ours, left by a run that is gone, at each of the indexes; live or foreign elsewhere.
    std::vector<sim::TrayButton> buttons(int count, std::vector<int> stale)
    {
        std::vector<sim::TrayButton> all;
        for (int i = 0; i < count; ++i) {
            // An index not listed gets one of two near misses: even ones have our text but a
            // living owner, odd ones a dead owner but a text that differs in the case of one
            // letter. A button is stale only if the owner is gone and the text matches exactly.
            const bool ours = std::ranges::find(stale, i) != stale.end();
            all.push_back(ours ? sim::TrayButton{dead, kTooltip.toStdU16String()}
                          : i % 2 == 0 ? sim::TrayButton{alive, kTooltip.toStdU16String()}
                                       : sim::TrayButton{dead, u"Brevane link"});
        }
        return all;
    }

    // Keeps the order of the visits, which the tests compare as well.
    std::vector<int> visited(sim::TrayToolbar toolbar)
    {
        std::vector<int> buttons;
        for (const sim::PointerVisit& visit : sim::pointerVisits()) {
            if (visit.toolbar == toolbar)
                buttons.push_back(visit.button);
        }
        return buttons;
    }

    TrayLogCapture log;
    HWND alive = nullptr;
    HWND dead = nullptr;
    DWORD explorer = 0;
};

TEST_F(NotificationAreaUpkeep, StaleIconsAreTouchedLastFirstInBothToolbars)
{
    sim::startShell(explorer);
    sim::setTrayButtons(sim::TrayToolbar::Taskbar, buttons(9, {3, 7}));
    sim::setTrayButtons(sim::TrayToolbar::Overflow, buttons(2, {1}));

    EXPECT_EQ(sweepStaleTrayIcons(kTooltip), 3);
    // Dropping a button moves the later ones down. Touching 3 first would turn 7 into 6, so the
    // sweep goes from the end. The 7 buttons left are the nine less these two.
    EXPECT_EQ(visited(sim::TrayToolbar::Taskbar), (std::vector<int>{7, 3}));
    EXPECT_EQ(visited(sim::TrayToolbar::Overflow), (std::vector<int>{1}));
    // Live owners and other texts stay.
    EXPECT_EQ(sim::trayButtons(sim::TrayToolbar::Taskbar).size(), 7u);
    EXPECT_EQ(sim::trayButtons(sim::TrayToolbar::Overflow).size(), 1u);
    EXPECT_EQ(log.lines(), QStringList{TrayLogCapture::info(
                               u"the shell was still showing 3 of our icons for processes that are "
                               u"gone; asked it to drop them"_s)});
    // The memory the sweep reserved inside Explorer to read the buttons has been given back.
    EXPECT_EQ(sim::reservedBlocks(explorer), 0u);

    // A second sweep finds nothing stale, and then it logs nothing either.
    const TrayLogCapture quiet;
    EXPECT_EQ(sweepStaleTrayIcons(kTooltip), 0);
    EXPECT_TRUE(quiet.lines().isEmpty());
}

TEST_F(NotificationAreaUpkeep, ButtonsThatCannotBeReadInFullAreSkipped)
{
    // With the taskbar toolbar alone, no reads of a second toolbar disturb the counting of reads
    // below.
    sim::startShell(explorer, {.taskbar = true, .pager = true, .overflow = false});
    sim::setTrayButtons(sim::TrayToolbar::Taskbar, buttons(3, {0, 1, 2}));
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, explorer);
    RemoteBuffer buffer{sim::trayToolbarWindow(sim::TrayToolbar::Taskbar), process,
                        VirtualAllocEx(process, nullptr, RemoteBuffer::kBytes,
                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)};
    // Reads per button: the record, the icon's record, the record again, the text.
    sim::shortenRead(31, 1);
    // The second argument picks the read, counted from here. Reads 1, 2 and 4 all belong to button
    // 0, so each of these three rounds loses that button and still goes on to the others.
    EXPECT_EQ(staleTrayButtons(buffer, kTooltip), (QList<int>{1, 2}));
    sim::shortenRead(31, 2);
    EXPECT_EQ(staleTrayButtons(buffer, kTooltip), (QList<int>{1, 2}));
    sim::shortenRead(511, 4);
    EXPECT_EQ(staleTrayButtons(buffer, kTooltip), (QList<int>{1, 2}));
    // With no read cut short, button 0 is back: a skipped button is not remembered.
    EXPECT_EQ(staleTrayButtons(buffer, kTooltip), (QList<int>{0, 1, 2}));
    // Gives back both the page in Explorer and the process handle, and nulls them.
    buffer.release();
    EXPECT_EQ(buffer.process, nullptr);
    EXPECT_EQ(buffer.page, nullptr);
    EXPECT_EQ(sim::reservedBlocks(explorer), 0u);

    // The rectangle's read is the 13th of the sweep: three buttons of four reads, then it.
    sim::shortenRead(15, 13);
    // The rectangle read first is that of button 2, as the sweep starts at the end. Without it
    // there is no place to move the pointer to, so the button is passed over and not counted,
    // leaving 1 and 0.
    EXPECT_EQ(sweepStaleTrayIcons(kTooltip), 2);
    EXPECT_EQ(visited(sim::TrayToolbar::Taskbar), (std::vector<int>{1, 0}));
}

TEST_F(NotificationAreaUpkeep, ToolbarsThatCannotBeReadOrFound)
{
    sim::startShell(explorer);
    sim::setTrayButtons(sim::TrayToolbar::Taskbar, buttons(1, {0}));
    // One toolbar fails on opening Explorer's process, the other on reserving memory in it. Both
    // end in the same trace line, so it is expected twice, and no button is touched.
    sim::failNext("OpenProcess", ERROR_ACCESS_DENIED);
    sim::failNext("VirtualAllocEx", ERROR_NOT_ENOUGH_MEMORY, 1);
    EXPECT_EQ(sweepStaleTrayIcons(kTooltip), 0);
    const QString unreadable = TrayLogCapture::trace(u"cannot read the notification area toolbar"_s);
    EXPECT_EQ(log.lines(), (QStringList{unreadable, unreadable}));
    EXPECT_TRUE(sim::pointerVisits().empty());

    // Toolbars that do not exist are told apart from those that cannot be read: one line for the
    // whole sweep, with another text.
    sim::startShell(explorer, {.taskbar = false, .pager = false, .overflow = false});
    const TrayLogCapture none;
    EXPECT_EQ(sweepStaleTrayIcons(kTooltip), 0);
    EXPECT_EQ(none.lines(), QStringList{TrayLogCapture::trace(
                                u"no classic notification toolbar to read; an icon left behind by "
                                u"a crash stays until the pointer passes over it"_s)});
}

TEST_F(NotificationAreaUpkeep, ExplorerRestartsFromTheWindowsFolder)
{
    HANDLE self = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &self));
    EXPECT_TRUE(restartExplorer(self));
    EXPECT_TRUE(restartExplorer(nullptr));
    // When the start with the token is refused, a plain start follows, so the call still succeeds.
    // Without a token the plain start is the only way, and its failure below is final.
    sim::failNext("CreateProcessWithTokenW", ERROR_ACCESS_DENIED);
    EXPECT_TRUE(restartExplorer(self));
    sim::failNext("CreateProcessW", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(restartExplorer(nullptr));
    // A folder too long to read: no start from wherever "\explorer.exe" would lead.
    sim::setWindowsFolder(std::u16string(MAX_PATH, u'x'));
    EXPECT_FALSE(restartExplorer(self));
    CloseHandle(self);

    const std::vector<sim::ProcessStart> starts = sim::processStarts();
    // Five calls, but only the three that succeeded are listed: with the token, without one, and
    // the plain start after the refused token.
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].commandLine, u"\"C:\\Windows\\explorer.exe\"");
    EXPECT_TRUE(starts[0].withToken);
    EXPECT_FALSE(starts[1].withToken);
    EXPECT_FALSE(starts[2].withToken);
}

} // namespace
} // namespace Vonari
