/*
 * Runs promoteTrayIcon() on a simulated machine and checks the stored value, the log, the stopped
 * processes and the restart. The run adds a record for the program to the IconStreams value in
 * memory, looks for the session's Explorers, stops them, stores the value and starts one Explorer
 * again. The failure table breaks that chain at its different steps and shows what has been done
 * by then. The other tests cover older Windows and how explorerProcessIds() picks its processes.
 */
#include "TrayLogCapture.h"

#include "common/IconStreams.h"
#include "common/TrayIconPromotion.h"
#include "support/FreshProcess.h"

#include <QtEndian>

#include <sim/KnownFolders.h>
#include <sim/Machine.h>
#include <sim/Processes.h>
#include <sim/WindowsVersion.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The "--promote-tray" run against the simulated machine: Explorer's processes, its token, the
// registry value and the restart.

namespace Vonari {
namespace {

using namespace Qt::StringLiterals;

// It lies under Program Files, so the record names it by that folder's id in braces, followed by
// "\Brevane Link\Vonari.exe".
const QString kProgram = u"C:\\Program Files\\Brevane Link\\Vonari.exe"_s;
const std::u16string kExplorer = u"C:\\Windows\\explorer.exe";
// In the first test one Explorer alone has this user, so finding it on the restarted process shows
// whose token was used.
const std::vector<uint8_t> kShellUser = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 9, 0,
                                         0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 0xea, 3, 0, 0};

// A value with one record, another program's, shown at the front of the taskbar.
QByteArray otherProgramOnly()
{
    // Twenty bytes and then one record of 1640, zero but for what is set below.
    QByteArray bytes(20 + 1640, '\0');
    // Byte offset and the 32-bit number stored there; an offset written as 20 + n counts from the
    // start of the record.
    const std::pair<int, quint32> fields[] = {{0, 20}, {12, 1}, {16, 20}, {20 + 528, 2}};
    for (const auto& [at, number] : fields)
        qToLittleEndian(number, bytes.data() + at);
    // The rotation is by 13 letters: C is the 3rd letter and P the 16th.
    bytes[20] = 'P'; // "C", rotated
    return bytes;
}

// A copy of the machine's state right after the run, so a later run in the same test does not
// change what is checked.
struct Outcome
{
    bool promoted;
    QByteArray stored;
    std::vector<sim::ProcessState> processes;
    std::vector<sim::ProcessStart> starts;
};

class TrayIconPromotion : public testing::Test
{
protected:
    // A failed assertion returns from this helper alone: the test is marked as failed but runs on.
    void storeValue(const QByteArray& bytes) { ASSERT_TRUE(writeIconStreams(bytes)); }

    Outcome promote()
    {
        Outcome outcome;
        outcome.promoted = promoteTrayIcon(kProgram);
        outcome.stored = readIconStreams();
        outcome.processes = sim::processes();
        outcome.starts = sim::processStarts();
        return outcome;
    }

    TrayLogCapture log;
};

TEST_F(TrayIconPromotion, EveryExplorerOfTheSessionStopsAndOneStartsWithTheFirstOnesToken)
{
    storeValue(otherProgramOnly());
    const DWORD first = sim::addProcess({kExplorer, 1, kShellUser});
    sim::addProcess({u"C:\\Temp\\Explorer.exe", 1, {}});
    // The right image in another session, while the process before it has the right file name in
    // another folder. Both must be left running.
    sim::addProcess({kExplorer, 2, {}});
    // Paths are compared without regard to case, so this one counts as an Explorer too.
    const DWORD second = sim::addProcess({u"c:\\windows\\EXPLORER.EXE", 1, {}});
    EXPECT_EQ(explorerProcessIds(), (QList<uint32_t>{first, second}));

    const Outcome outcome = promote();
    EXPECT_TRUE(outcome.promoted);
    EXPECT_TRUE(iconStreamsPromoted(outcome.stored, kProgram));
    EXPECT_EQ(log.lines(),
              (QStringList{TrayLogCapture::info(u"added an IconStreams record at the front for "
                                                u"{6D809377-6AF0-444B-8957-A3773F02200E}"
                                                u"\\Brevane Link\\Vonari.exe"_s),
                           TrayLogCapture::info(u"the icon will be on the taskbar from now on"_s)}));
    // The four processes added above, stopped ones included, and the restarted Explorer at the
    // end.
    ASSERT_EQ(outcome.processes.size(), 5u);
    for (const sim::ProcessState& process : outcome.processes) {
        const bool stopped = process.id == first || process.id == second;
        EXPECT_EQ(process.exitCode.has_value(), stopped) << process.id;
        if (stopped) {
            EXPECT_EQ(*process.exitCode, 1u);
        }
    }
    ASSERT_EQ(outcome.starts.size(), 1u);
    EXPECT_EQ(outcome.starts[0].commandLine, u"\"C:\\Windows\\explorer.exe\"");
    EXPECT_TRUE(outcome.starts[0].withToken);
    // The second Explorer was given no user, so this one can have come from the first alone.
    EXPECT_EQ(outcome.processes[4].user, kShellUser);
    EXPECT_EQ(outcome.processes[4].session, 1u);

    // A second run finds the icon in front and leaves Explorer alone.
    const TrayLogCapture again;
    EXPECT_TRUE(promoteTrayIcon(kProgram));
    EXPECT_EQ(again.lines(), QStringList{TrayLogCapture::info(
                                 u"the icon is already set to sit at the front of the taskbar"_s)});
    // Still the one start of the first run.
    EXPECT_EQ(sim::processStarts().size(), 1u);
}

TEST_F(TrayIconPromotion, WhatEachFailureLeavesBehind)
{
    enum class Start { None, WithToken, Plain };
    const struct
    {
        const char* what;
        std::function<void()> arrange;
        bool promoted;
        QStringList lines; // after the line of the added record, when it is written
        // The record was added to the value in memory and logged, which happens before Explorer is
        // touched; it does not mean that the value was stored.
        bool edited;
        bool stored;
        // WithToken also where the store fails: the Explorers are stopped by then, so one has to
        // be started again whatever became of the value.
        Start start;
    } cases[] = {
        {"no token: the plain start",
         [] { sim::failEvery("DuplicateTokenEx", ERROR_ACCESS_DENIED); }, true,
         {TrayLogCapture::info(u"the icon will be on the taskbar from now on"_s)}, true, true,
         Start::Plain},
        {"Explorer cannot be stopped: nothing stored",
         [] { sim::failEvery("TerminateProcess", ERROR_ACCESS_DENIED); }, false,
         {TrayLogCapture::warning(u"could not stop Explorer; nothing was changed"_s)}, true, false,
         Start::None},
        {"the store fails", [] { sim::failNext("RegSetValueExW", ERROR_ACCESS_DENIED); }, false,
         {TrayLogCapture::warning(u"could not store the new IconStreams value"_s)}, true, false,
         Start::WithToken},
        {"the restart fails after the store",
         [] {
             // Both ways have to fail, since a refused start with the token could still be
             // followed by the plain one.
             sim::failEvery("CreateProcessWithTokenW", ERROR_ACCESS_DENIED);
             sim::failEvery("CreateProcessW", ERROR_ACCESS_DENIED);
         },
         false,
         {TrayLogCapture::error(u"Explorer did not come back up; the user must sign out and in"_s)},
         true, true, Start::None},
        {"no value", [] { sim::reset(); }, false,
         {TrayLogCapture::warning(u"there is no IconStreams value to edit"_s)}, false, false,
         Start::None},
        {"no Explorer", [] { sim::resetProcesses(); }, false,
         {TrayLogCapture::warning(u"no Explorer to restart, so the new setting would not be read"_s)},
         true, false, Start::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This also lifts the failures set by the row before. Were DuplicateTokenEx still refused,
        // the row where the store fails would see a plain start.
        sim::reset();
        storeValue(otherProgramOnly());
        sim::addProcess({kExplorer, 1, kShellUser});
        // Comes after the value and the Explorer are in place, so that a row can take one of them
        // away again.
        c.arrange();
        // A capture for each row, so its lines begin with this run's.
        const TrayLogCapture lines;
        const Outcome outcome = promote();
        EXPECT_EQ(outcome.promoted, c.promoted);
        QStringList expected = c.lines;
        if (c.edited)
            expected.prepend(TrayLogCapture::info(
                u"added an IconStreams record at the front for "
                u"{6D809377-6AF0-444B-8957-A3773F02200E}\\Brevane Link\\Vonari.exe"_s));
        EXPECT_EQ(lines.lines(), expected);
        EXPECT_EQ(iconStreamsPromoted(outcome.stored, kProgram), c.stored);
        // Asserted, because starts[0] is read below and must exist.
        ASSERT_EQ(outcome.starts.size(), c.start == Start::None ? 0u : 1u);
        if (c.start != Start::None) {
            EXPECT_EQ(outcome.starts[0].withToken, c.start == Start::WithToken);
        }
    }
}

TEST_F(TrayIconPromotion, WindowsBefore10KeepsItsOwnOrder)
{
    runInFreshProcess([] {
        // Build 9600 is Windows 8.1. It is set in a process of its own, so the other tests keep
        // their version.
        sim::setWindowsBuild(9600);
        const TrayLogCapture lines;
        sim::addProcess({kExplorer, 1, {}});
        EXPECT_FALSE(promoteTrayIcon(kProgram));
        EXPECT_EQ(lines.lines(), QStringList{TrayLogCapture::info(
                                     u"this Windows keeps its own notification area order"_s)});
        // The run must turn back before it stops an Explorer.
        EXPECT_FALSE(sim::processes()[0].exitCode.has_value());
    });
}

TEST_F(TrayIconPromotion, ExplorersNeedTheirSessionAndImage)
{
    sim::addProcess({kExplorer, 1, {}});
    // Fails one call, so it spoils the next lookup and not the ones after it.
    sim::failNext("ProcessIdToSessionId", ERROR_ACCESS_DENIED);
    EXPECT_TRUE(explorerProcessIds().isEmpty());
    // MAX_PATH counts the closing zero, so a folder of that many characters is already too long,
    // even before "\explorer.exe" is added.
    sim::setWindowsFolder(std::u16string(MAX_PATH, u'x'));
    EXPECT_TRUE(explorerProcessIds().isEmpty());
    // Put back first, or the next lookup would come out empty because of the folder and not
    // because of the image name.
    sim::resetKnownFolders();
    sim::failNext("QueryFullProcessImageNameW", ERROR_ACCESS_DENIED);
    EXPECT_TRUE(explorerProcessIds().isEmpty());
    // Nothing fails this time, so the Explorer that was there all along is found.
    EXPECT_EQ(explorerProcessIds().size(), 1);
}

} // namespace
} // namespace Vonari
