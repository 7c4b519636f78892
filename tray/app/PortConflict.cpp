/*
 * Finds which process holds a TCP port, keeps the facts about it and decides when the notice about
 * it is up. inspect() fills the facts, present() shows, holds or drops the notice, and killOwner()
 * ends the process or asks for another try. Facts and visibility are separate states with separate
 * signals, so the facts can be replaced while the notice stays up. Dismissing remembers the port,
 * the id and the name, which later conflicts are compared with.
 */
#include "app/PortConflict.h"

#include "app/NativeHelper.h"
#include "base/Log.h"
#include "common/ProcessFacts.h"

#include <QFileInfo>

#include <cstdint>
#include <iterator>

namespace Vonari {

namespace {

// The sample owners of the port a preview walks through.
struct PreviewOwner
{
    bool isVonari;
    bool sameUser;
    bool killFailed;
};

constexpr PreviewOwner kPreviewOwners[] = {
    {false, true, false}, {false, false, false}, {true, true, false},
    {true, false, false}, {false, true, true},
};
constexpr int kPreviewPort = 5901;
// Also the sample owner's id of a staged notice.
constexpr int kPreviewPid = 4242;

constexpr char kKillCommand[] = "taskkill /F /PID %1";
constexpr uint32_t kKilledCode = 1;
constexpr uint32_t kKillWaitMs = 3000;
constexpr char kOwnServer[] = "VonariServer";
constexpr char kOwnPrefix[] = "Vonari";

} // namespace

PortConflict::PortConflict(QObject* parent) : QObject(parent) {}

void PortConflict::inspect(int port)
{
    m_port = port;
    // Whatever an earlier kill came to, the port is held now.
    reset(true);

    const uint32_t pid = tcpPortOwner(port);
    if (pid == 0) {
        markOwnerNotFound();
        return;
    }
    // Only the last suffix goes: "VonariServer.exe" becomes "VonariServer", the form kOwnServer is
    // compared with. An empty path gives an empty name, which counts as not found even though the
    // id is known.
    const QString name = QFileInfo(processImagePath(pid)).completeBaseName();
    if (name.isEmpty()) {
        markOwnerNotFound();
        return;
    }
    m_processName = name;
    m_pid = int(pid);
    const QString owner = processUserName(pid);
    m_processUser = owner.isEmpty() ? QStringLiteral("Unknown") : owner;
    // An owner whose user name came back empty counts as the same user. User names are compared
    // without case, program names with it.
    m_isSameUser = owner.isEmpty() || owner.compare(currentUserName(), Qt::CaseInsensitive) == 0;
    m_isVonari = name == QLatin1String(kOwnServer) || name.startsWith(QLatin1String(kOwnPrefix));
    m_hasConflict = true;
    m_loading = false;
    logOutput("[tray] port conflict: %s (PID %d) by user %s%s%s", qUtf8Printable(name), m_pid,
              qUtf8Printable(m_processUser), m_isSameUser ? " (same user)" : "",
              m_isVonari ? " (Vonari)" : "");
    emit changed();
}

// An id of 0 beside a set m_hasConflict is what later sends killOwner() to the retry instead of a
// kill.
void PortConflict::markOwnerNotFound()
{
    m_hasConflict = true;
    m_processName = QStringLiteral("Unknown");
    m_processUser = QStringLiteral("Unknown");
    m_isSameUser = true;
    m_isVonari = false;
    m_pid = 0;
    m_loading = false;
    emit changed();
}

// Holding is decided before the dismissal is looked at, since opening the menu voids a dismissal
// anyway.
void PortConflict::present(bool hold)
{
    if (hold) {
        m_holdUntilMenu = true;
        logOutput("[tray] port conflict, holding the window until the menu is opened");
        return;
    }
    if (isDismissed()) {
        logOutput("[tray] port conflict dismissed by the user, not showing it again");
        return;
    }
    if (!m_shown)
        show();
}

bool PortConflict::isDismissed() const
{
    // After PID 4242 on port 5901 is dismissed, the same program under PID 4300 counts as a new
    // conflict. Two owners that weren't found match each other on the same port, both being 0 and
    // "Unknown".
    return m_dismissed && m_hasConflict && m_port == m_dismissedPort && m_pid == m_dismissedPid
        && m_processName == m_dismissedName;
}

void PortConflict::show()
{
    emit closeMenuWanted();
    // Set before shownChanged(), so a slot reading shown() gets the new state.
    m_shown = true;
    NativeHelper::activateApp();
    emit shownChanged();
}

void PortConflict::stage(const QString& processName, const QString& user, bool isVonari,
                         bool sameUser, bool killFailed, int port, bool killSuccess)
{
    m_hasConflict = true;
    m_loading = false;
    m_processName = processName;
    m_processUser = user;
    m_isVonari = isVonari;
    m_isSameUser = sameUser;
    m_killFailed = killFailed;
    m_port = port;
    m_killSuccess = killSuccess;
    // Keeps killOwner() from ending whatever real process has the sample id.
    m_sample = true;
    m_pid = kPreviewPid;
    m_killCommand = QString::fromLatin1(kKillCommand).arg(kPreviewPid);
    emit changed();
}

void PortConflict::showPreviewFacts(bool portPage, bool loading)
{
    // Off the port pages the old facts stay, but with no conflict killOwner() still only pretends.
    m_hasConflict = portPage;
    m_loading = loading;
    if (portPage) {
        const PreviewOwner& owner = kPreviewOwners[m_previewOwner];
        m_sample = true;
        m_port = kPreviewPort;
        m_pid = kPreviewPid;
        m_killSuccess = false;
        m_killFailed = owner.killFailed;
        m_isVonari = owner.isVonari;
        m_isSameUser = owner.sameUser;
        m_processName = owner.isVonari ? QStringLiteral("Brevane Link")
                                       : QStringLiteral("Other Display App");
        m_processUser = owner.sameUser ? QStringLiteral("you") : QStringLiteral("guest");
        m_killCommand = QStringLiteral("sudo kill -9 %1").arg(kPreviewPid);
    }
    emit changed();
}

void PortConflict::nextPreviewOwner()
{
    // Wraps at the table's end, 4 to 0 with five rows, which keeps the index valid for
    // showPreviewFacts().
    m_previewOwner = (m_previewOwner + 1) % int(std::size(kPreviewOwners));
}

void PortConflict::killOwner(bool pretend)
{
    // A sample owner's id may belong to any process of the machine.
    if (pretend || m_sample || !m_hasConflict) {
        m_killSuccess = true;
        m_loading = false;
        emit changed();
        return;
    }
    if (m_pid <= 0) {
        // The owner was never found: nothing is ended and no success claimed; the server tries
        // the port again and, if it is still held, the owner is looked up afresh.
        reset(true);
        // Sent after the reset, so that facts a slot looks up at once aren't wiped.
        emit reqRetryAfterPortConflict();
        return;
    }
    killPortOwner();
}

// Reached with a real owner and a positive id. The request to stop and the kill are each given the
// full time limit.
void PortConflict::killPortOwner()
{
    m_loading = true;
    emit changed();
    const int pid = m_pid;
    // Our own server, hard-killed, would strand the tablet's USB interface: it is asked first.
    if (m_processName == QLatin1String(kOwnServer)) {
        logOutput("[tray] asking %s (PID %d) to stop", kOwnServer, pid);
        if (stoppedWhenAsked(uint32_t(pid), kKillWaitMs)) {
            logOutput("[tray] PID %d stopped when asked", pid);
            m_loading = false;
            m_killSuccess = true;
            emit changed();
            return;
        }
    }
    const EndOutcome outcome = endProcess(uint32_t(pid), kKilledCode, kKillWaitMs, [pid] {
        logOutput("[tray] attempting to kill PID %d", pid);
    });
    m_loading = false;
    // The conflict and its facts stay, and the notice gets a command to run by hand, such as
    // "taskkill /F /PID 4242".
    if (outcome == EndOutcome::Failed) {
        logError("[tray] failed to kill process");
        m_killFailed = true;
        m_killCommand = QString::fromLatin1(kKillCommand).arg(pid);
        emit changed();
        return;
    }
    // A process that is already gone counts as success.
    if (outcome == EndOutcome::Gone)
        logOutput("[tray] PID %d no longer exists, proceeding", pid);
    logOutput("[tray] successfully killed process");
    m_killSuccess = true;
    emit changed();
}

// Leaves the port, the visibility, a pending hold and the dismissal alone; inspect() relies on
// this, having set the port first.
void PortConflict::reset(bool loading)
{
    m_hasConflict = false;
    m_sample = false;
    m_processName.clear();
    m_processUser.clear();
    m_isSameUser = false;
    m_isVonari = false;
    m_pid = 0;
    m_killFailed = false;
    m_killSuccess = false;
    m_killCommand.clear();
    m_loading = loading;
    emit changed();
}

void PortConflict::stopLoading()
{
    m_loading = false;
    emit changed();
}

void PortConflict::clear()
{
    m_port = 0;
    // Resetting before dismiss() leaves no conflict for it to remember, so an earlier dismissal is
    // dropped too.
    reset(false);
    dismiss();
}

void PortConflict::dismiss()
{
    m_holdUntilMenu = false;
    m_dismissed = m_hasConflict;
    m_dismissedPort = m_port;
    m_dismissedPid = m_pid;
    m_dismissedName = m_processName;
    if (!m_shown)
        return;
    m_shown = false;
    emit shownChanged();
}

void PortConflict::noteMenuShown()
{
    m_dismissed = false;
    // A hold with no conflict yet is kept for a later opening of the menu.
    if (!m_holdUntilMenu || !m_hasConflict)
        return;
    m_holdUntilMenu = false;
    if (!m_shown)
        show();
}

} // namespace Vonari
