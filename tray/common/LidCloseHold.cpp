/*
 * Overrides the lid-close action of one power plan at a time and keeps a journal line for it until
 * the user's own actions are back. Taking the hold reads the active plan, works out the user's
 * actions, journals them, and only then writes the plan and lets a timer watch it. Releasing stops
 * the timer, writes the actions back and removes the line; a failed write leaves the line in
 * place. The start-up recovery goes through lines left that way and must run before the first
 * hold, since it would otherwise undo a live one.
 */
#include "common/LidCloseHold.h"

#include "common/LidJournal.h"
#include "common/TrayLog.h"

#include <time.h>

namespace Vonari {
namespace {

constexpr char kCategory[] = "lid";
constexpr int kMostWarnings = 3;
constexpr int64_t kSecondsPerMinute = 60;

// What the user's own action is, side by side: the present one, except that "nothing" gives
// way to a journaled action that is not "nothing". A value the user set since is left alone.
LidActions ownActions(LidActions present, LidActions journaled)
{
    // Mains and battery are decided apart. With present {0, 1} and journaled {2, 3} the result is
    // {2, 1}: the 0 on mains gives way to hibernate, while sleep on battery counts as the user's
    // newer choice and stays.
    return {present.ac == 0 && journaled.ac != 0 ? journaled.ac : present.ac,
            present.dc == 0 && journaled.dc != 0 ? journaled.dc : present.dc};
}

// False, with the journal line kept, when the actions would not go back.
bool recoverPlan(const LidJournalEntry& entry)
{
    const std::optional<LidActions> present = readLidCloseAction(entry.scheme);
    // A plan whose action can no longer be read has nothing to repair, so it counts as done and
    // its line is dropped.
    if (!present)
        return true;
    const LidActions target = ownActions(*present, entry.actions);
    // Equal when neither side is at "nothing" any more, or when the journaled side was "nothing"
    // as well; there is then nothing to write or to warn about.
    if (target == *present)
        return true;
    // Whole minutes, rounded towards zero: a line written 150 seconds ago gives 2.
    const int64_t minutes = (int64_t(_time64(nullptr)) - entry.writtenAt) / kSecondsPerMinute;
    TrayLog::warning(kCategory) << "a run that ended " << minutes
                                << " minutes ago left closing the lid doing nothing; putting it "
                                   "back to "
                                << lidActionName(target.ac) << " (on battery: "
                                << lidActionName(target.dc) << ")";
    if (!writeLidCloseAction(entry.scheme, target)) {
        TrayLog::error(kCategory) << "and it would not go back; this PC will not sleep "
                                     "when its lid is closed until that setting is put right by "
                                     "hand";
        return false;
    }
    reapplyPowerScheme(entry.scheme);
    return true;
}

} // namespace

LidCloseHold::LidCloseHold(std::chrono::milliseconds recheckInterval)
    : m_recheckInterval(recheckInterval)
{
}

LidCloseHold::~LidCloseHold() = default;

LidCloseHold& LidCloseHold::process()
{
    // Never destroyed: its timer would outlive the event loop at exit.
    static LidCloseHold* const hold = new LidCloseHold();
    return *hold;
}

void LidCloseHold::holdLidClose()
{
    if (m_held)
        return;
    // Both reads come before any member changes, so a failure here leaves the object not held,
    // with no journal line and no timer started.
    const std::optional<GUID> scheme = getActivePowerScheme();
    if (!scheme) {
        TrayLog::warning(kCategory) << "cannot read the active power plan; closing the lid "
                                    << "will do whatever it did before";
        return;
    }
    const std::optional<LidActions> present = readLidCloseAction(*scheme);
    if (!present) {
        TrayLog::info(kCategory) << "this PC has no lid-close action to hold";
        return;
    }
    // A restore of this plan that failed earlier left the user's own actions in its line.
    LidActions own = *present;
    // After a failed restore the plan may still read {0, 0}. Taking that as the user's own setting
    // would overwrite the line and lose the real actions; with {1, 2} in the line, own becomes {1,
    // 2} again.
    for (const LidJournalEntry& entry : readLidJournal()) {
        if (entry.scheme == *scheme)
            own = ownActions(*present, entry.actions);
    }
    m_heldScheme = *scheme;
    m_heldActions = own;
    m_held = true;
    m_warnCount = 0;
    // The line is written even when the user's action is already "nothing"; the release then
    // writes the same zeros back and removes it.
    writeLidJournal(m_heldScheme, m_heldActions);

    // Made and connected once, then reused by later holds, so one timeout never runs the check
    // twice. The lambda may keep the bare pointer because the timer is owned by this object.
    if (!m_recheckTimer) {
        m_recheckTimer = std::make_unique<QTimer>();
        m_recheckTimer->setInterval(m_recheckInterval);
        QObject::connect(m_recheckTimer.get(), &QTimer::timeout, [this] { recheckLidClose(); });
    }
    // Already running when the recheck itself takes the new hold after a plan change.
    if (!m_recheckTimer->isActive())
        m_recheckTimer->start();

    const QString ac = lidActionName(own.ac);
    const QString dc = lidActionName(own.dc);
    if (own == kLidDoesNothing)
        TrayLog::info(kCategory) << "closing the lid already does nothing; holding it "
                                 << "there for the session";
    else if (holdLidAtNothing(m_heldScheme))
        TrayLog::info(kCategory) << "closing the lid meant " << ac << " (on battery: " << dc
                                 << "); held at nothing while a client is connected";
    else
        TrayLog::error(kCategory) << "closing the lid means " << ac
                                  << " and it cannot be changed; the PC will suspend "
                                     "mid-session";
}

void LidCloseHold::releaseLidClose()
{
    if (!m_held)
        return;
    // A set m_held implies that the timer exists, because holdLidClose makes it before it returns;
    // the stop below relies on that.
    m_held = false;
    m_recheckTimer->stop();
    restoreLidClose();
}

void LidCloseHold::recheckLidClose()
{
    if (!m_held)
        return;
    const std::optional<GUID> active = getActivePowerScheme();
    // An unreadable active plan says nothing about a change, so the hold stays as it is until the
    // next tick.
    if (!active)
        return;
    if (*active != m_heldScheme) {
        TrayLog::info(kCategory) << "the power plan changed while the lid was held; "
                                 << "handing the old plan back and holding the new one";
        // The order matters: the restore needs the old plan and actions still in the members, and
        // holdLidClose returns at once while m_held is set and overwrites both members when it is
        // not.
        restoreLidClose();
        m_held = false;
        holdLidClose();
        // The timer runs only while something is held.
        if (!m_held)
            m_recheckTimer->stop();
        return;
    }
    const std::optional<LidActions> present = readLidCloseAction(m_heldScheme);
    if (!present || *present == kLidDoesNothing)
        return;
    // The count from before the increment serves both messages, so the third warning can still be
    // followed by its error. From the fourth time on the action is put back silently, which keeps
    // a program that fights over the setting from filling the log.
    const int n = m_warnCount;
    if (n < kMostWarnings) {
        m_warnCount = n + 1;
        TrayLog::warning(kCategory) << "something set closing the lid back to "
                                    << lidActionName(present->ac)
                                    << " while a client is connected; holding it "
                                    << "at nothing again";
    }
    if (!holdLidAtNothing(m_heldScheme) && n < kMostWarnings)
        TrayLog::error(kCategory) << "and it would not hold; closing the lid will "
                                  << "suspend this PC mid-session";
}

void LidCloseHold::restoreLidClose()
{
    const QString ac = lidActionName(m_heldActions.ac);
    // On failure the journal line is left alone; the next start-up, or the next hold of the same
    // plan, takes the user's actions from it.
    if (!writeLidCloseAction(m_heldScheme, m_heldActions)) {
        TrayLog::error(kCategory) << "cannot put the lid-close action back to " << ac
                                  << "; the next run will try again";
        return;
    }
    reapplyPowerScheme(m_heldScheme);
    deleteLidJournal(m_heldScheme);
    TrayLog::info(kCategory) << "closing the lid means " << ac << " again (on battery: "
                             << lidActionName(m_heldActions.dc) << ")";
}

void recoverLidClose()
{
    const std::vector<LidJournalEntry> entries = readLidJournal();
    if (entries.empty())
        return;
    // Only the plans that would not go back are stored again. When all of them did, the list is
    // empty and storing it deletes the file.
    std::vector<LidJournalEntry> owed;
    for (const LidJournalEntry& entry : entries) {
        if (!recoverPlan(entry))
            owed.push_back(entry);
    }
    storeLidJournal(owed);
}

} // namespace Vonari
