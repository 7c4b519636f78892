/*
 * Checks that lid-close actions changed by a process that was killed come back from the journal it
 * left. A disabled test runs as a separate peer, takes the hold and signals a named event; the
 * main test waits for that event, kills the peer, moves the simulated clock and calls
 * recoverLidClose. It then compares plan settings, journal and log lines with what it expects. The
 * simulated plans and the journal file outlive the peer and carry its state over. The last test
 * kills nothing and follows the journal through holds and releases in one process.
 */
#include "LidLines.h"

#include "base/WideString.h"
#include "common/LidCloseHold.h"
#include "compat/PeerProcess.h"
#include "windows/UserDataFolder.h"

#include <gtest/gtest.h>

#include <sim/Calendar.h>
#include <sim/Machine.h>
#include <sim/PowerPlans.h>
#include <windows.h>
#include <winerror.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using sim::LidCloseSetting;
using Lines = std::vector<std::string>;

constexpr char kRecoveryFile[] = "lid-close.txt";
constexpr GUID kBalancedPlan = sim::kBalancedPowerPlan;
constexpr char kBalancedPlanText[] = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr GUID kSaverPlan =
    {0xA1841308, 0x3541, 0x4FAB, {0xBC, 0x81, 0xF7, 0x15, 0x56, 0xF2, 0x0B, 0x4A}};
constexpr char kSaverPlanText[] = "a1841308-3541-4fab-bc81-f71556f20b4a";
constexpr DWORD kLongWait = 60'000;
// Parent and peer meet on this name, so the parent has to create the event before it starts the
// peer; otherwise OpenEventW gives the peer null.
const auto kHeldEvent = W("Local\\LidHeld");

// The peer's side: says the hold is taken, then waits to be killed (a forgotten peer gives up).
void announceHeldAndWait()
{
    const HANDLE held = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kHeldEvent);
    ASSERT_NE(held, nullptr);
    SetEvent(held);
    // Nothing signals this event, so the wait ends by the kill or after 60 seconds, and only the
    // second way reaches the failure below.
    const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, kLongWait);
    CloseHandle(never);
    CloseHandle(held);
    ADD_FAILURE() << "the peer was not killed";
}

// The DISABLED_ prefix keeps this out of an ordinary run, where no parent would have created the
// event or would kill the process; holdInAPeerAndKillIt asks for it by name.
TEST(LidCloseRecoveryPeer, DISABLED_HoldsUntilKilled)
{
    LidCloseHold::process().holdLidClose();
    ASSERT_TRUE(LidCloseHold::process().isHeld());
    announceHeldAndWait();
}

// Holds the balanced plan, then the user switches to the saver and handing the balanced plan
// back fails: the hold moves to the saver while the balanced plan is still owed its actions.
void switchPlansWhileTheOldRestoreFails(LidCloseHold& hold)
{
    hold.holdLidClose();
    sim::setActivePowerPlan(kSaverPlan);
    // Armed after the hold, whose own writes must succeed, and before the recheck, whose first
    // writes hand the balanced plan back. Those use up both failures, so the writes to the saver
    // go through.
    sim::failNext("PowerWriteACValueIndex", ERROR_ACCESS_DENIED);
    sim::failNext("PowerWriteDCValueIndex", ERROR_ACCESS_DENIED);
    hold.recheckLidClose();
}

TEST(LidCloseRecoveryPeer, DISABLED_SwitchesPlanWhileTheOldRestoreFailsUntilKilled)
{
    LidCloseHold hold;
    switchPlansWhileTheOldRestoreFails(hold);
    ASSERT_TRUE(hold.isHeld());
    // The hold is still in scope while this waits, so the kill comes before its destructor could
    // run.
    announceHeldAndWait();
}

// Runs the peer until it holds, then kills it, as a crash or a power cut ends the tray.
void holdInAPeerAndKillIt(const char* peerTest)
{
    const HANDLE held = CreateEventW(nullptr, TRUE, FALSE, kHeldEvent);
    PeerProcess peer(std::string("LidCloseRecoveryPeer.") + peerTest, {});
    ASSERT_TRUE(peer.started());
    // The result is only checked once the peer is dead and the handle closed, so a timeout leaves
    // neither behind.
    const DWORD waited = WaitForSingleObject(held, kLongWait);
    peer.kill();
    peer.finish();
    CloseHandle(held);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << peer.printed();
}

// The time the peer journaled its first line, seconds since 1970.
int64_t journalTime(const UserDataFolder& folder)
{
    const std::string text = folder.read(kRecoveryFile).value_or("");
    // Finds the last blank before the first line feed and reads the number after it: "<plan> 1 1
    // 1700000000" gives 1700000000. A missing file or a text without a blank gives 0.
    const size_t timeAt = text.find_last_of(' ', text.find('\n'));
    return timeAt == std::string::npos ? 0 : std::stoll(text.substr(timeAt + 1));
}

struct RecoveryCase
{
    const char* name;
    std::function<void(const UserDataFolder&)> afterKill;
    Lines lines;
    // Empty when the plan's setting cannot be read at all.
    std::optional<LidCloseSetting> after;
    bool journalKept;
};

const char kBackToSleepShutDown[] =
    "W a run that ended 7 minutes ago left closing the lid doing nothing; putting it back to "
    "sleep (on battery: shut down)";

// The peer always leaves 0 0 in the plan and 1 1 in the journal; afterKill then alters one thing.
// Each action is judged by itself: with 0 3 in the plan, the mains action is still "nothing" and
// returns to 1, while the 3 chosen for battery stays. A plan with no 0 left, a plan that cannot be
// read and a journal that does not parse are given up quietly, and the journal goes.
const RecoveryCase kRecoveries[] = {
    {"ActionStillNothingComesBack",
     [](const UserDataFolder&) { sim::setPowerPlan(kBalancedPlan, LidCloseSetting{0, 3}); },
     {kBackToSleepShutDown}, LidCloseSetting{1, 3}, false},
    {"UsersOwnChangeIsLeftAlone",
     [](const UserDataFolder&) { sim::setPowerPlan(kBalancedPlan, LidCloseSetting{3, 2}); }, {},
     LidCloseSetting{3, 2}, false},
    {"MalformedJournal", [](const UserDataFolder& folder) { folder.put(kRecoveryFile, "lid closed\n"); },
     {}, LidCloseSetting{0, 0}, false},
    {"PlanCannotBeRead",
     [](const UserDataFolder&) { sim::setPowerPlan(kBalancedPlan, std::nullopt); }, {},
     std::nullopt, false},
    {"WriteFails",
     [](const UserDataFolder&) {
         // Only the mains write fails. The battery action still returns to 1, and the journal
         // stays because the mains action is still owed.
         sim::failNext("PowerWriteACValueIndex", ERROR_ACCESS_DENIED);
     },
     {"W a run that ended 7 minutes ago left closing the lid doing nothing; putting it back to "
      "sleep (on battery: sleep)",
      "E and it would not go back; this PC will not sleep when its lid is closed until that "
      "setting is put right by hand"},
     LidCloseSetting{0, 1}, true},
};

class LidCloseRecovery : public testing::TestWithParam<RecoveryCase>
{
};

TEST_P(LidCloseRecovery, PutsBackWhatAKilledRunLeftHeld)
{
    const RecoveryCase& c = GetParam();
    const UserDataFolder folder;
    sim::setPowerPlan(kBalancedPlan, LidCloseSetting{1, 1});
    holdInAPeerAndKillIt("DISABLED_HoldsUntilKilled");
    ASSERT_EQ(sim::lidCloseSetting(kBalancedPlan), (LidCloseSetting{0, 0}));
    const std::optional<std::string> journal = folder.read(kRecoveryFile);
    ASSERT_TRUE(journal && journal->starts_with(std::string(kBalancedPlanText) + " 1 1 "));

    logToDebugger();
    // 479 seconds after the journal's time must still be told as 7 minutes, since minutes are
    // rounded down.
    sim::setCalendarTime(journalTime(folder) + 7 * 60 + 59);
    c.afterKill(folder);
    recoverLidClose();
    EXPECT_EQ(lidLines(), c.lines);
    EXPECT_EQ(sim::lidCloseSetting(kBalancedPlan), c.after);
    // A kept journal must be the very text the peer wrote, with its first time and not that of the
    // failed recovery.
    EXPECT_EQ(folder.read(kRecoveryFile), c.journalKept ? journal : std::nullopt);
}

// GoogleTest takes only letters, digits and underscores in these names and wants them unique, so
// the cases' names have no blanks.
INSTANTIATE_TEST_SUITE_P(LidCloseHold, LidCloseRecovery, testing::ValuesIn(kRecoveries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LidCloseRecoveryOfPlans, BothPlansComeBackAfterAPlanSwitchWhoseRestoreFailed)
{
    const UserDataFolder folder;
    sim::setPowerPlan(kBalancedPlan, LidCloseSetting{1, 2});
    sim::setPowerPlan(kSaverPlan, LidCloseSetting{3, 1});
    holdInAPeerAndKillIt("DISABLED_SwitchesPlanWhileTheOldRestoreFailsUntilKilled");
    ASSERT_EQ(sim::lidCloseSetting(kBalancedPlan), (LidCloseSetting{0, 0}));
    ASSERT_EQ(sim::lidCloseSetting(kSaverPlan), (LidCloseSetting{0, 0}));

    logToDebugger();
    sim::setCalendarTime(journalTime(folder) + 7 * 60 + 30); // the lines may be a second apart
    recoverLidClose();
    EXPECT_EQ(sim::lidCloseSetting(kBalancedPlan), (LidCloseSetting{1, 2}));
    EXPECT_EQ(sim::lidCloseSetting(kSaverPlan), (LidCloseSetting{3, 1}));
    EXPECT_EQ(lidLines(),
              (Lines{"W a run that ended 7 minutes ago left closing the lid doing nothing; "
                     "putting it back to sleep (on battery: hibernate)",
                     "W a run that ended 7 minutes ago left closing the lid doing nothing; "
                     "putting it back to shut down (on battery: sleep)"}));
    EXPECT_EQ(folder.read(kRecoveryFile), std::nullopt);
}

TEST(LidCloseRecoveryOfPlans, ARestoreOfOnePlanKeepsTheLineOfAnotherStillOwed)
{
    const UserDataFolder folder;
    // A fixed clock lets the expected journal lines be written out in full.
    sim::setCalendarTime(1'700'000'000);
    sim::setPowerPlan(kBalancedPlan, LidCloseSetting{1, 2});
    sim::setPowerPlan(kSaverPlan, LidCloseSetting{3, 1});
    LidCloseHold hold;
    switchPlansWhileTheOldRestoreFails(hold);
    const std::string balancedLine = std::string(kBalancedPlanText) + " 1 2 1700000000\n";
    EXPECT_EQ(folder.read(kRecoveryFile), balancedLine + kSaverPlanText + " 3 1 1700000000\n");

    // Releasing restores the plan held now, the saver, and takes out its line alone. The balanced
    // plan is not retried, so its setting stays 0 0 and its line remains.
    hold.releaseLidClose();
    EXPECT_EQ(sim::lidCloseSetting(kSaverPlan), (LidCloseSetting{3, 1}));
    EXPECT_EQ(sim::lidCloseSetting(kBalancedPlan), (LidCloseSetting{0, 0}));
    EXPECT_EQ(folder.read(kRecoveryFile), balancedLine);

    // Held again, the plan still owed keeps the user's own actions, not the "nothing" it was
    // left at, and its release puts them back.
    sim::setActivePowerPlan(kBalancedPlan);
    hold.holdLidClose();
    // The plan reads 0 0 at this point; journaling that reading would lose the 1 2 that the next
    // release has to put back.
    EXPECT_EQ(folder.read(kRecoveryFile), balancedLine);
    hold.releaseLidClose();
    EXPECT_EQ(sim::lidCloseSetting(kBalancedPlan), (LidCloseSetting{1, 2}));
    EXPECT_EQ(folder.read(kRecoveryFile), std::nullopt);
}

} // namespace
} // namespace Vonari
