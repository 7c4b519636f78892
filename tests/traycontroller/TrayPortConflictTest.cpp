/*
 * Sets up port conflicts, with real processes holding ports or with staged facts, and checks what
 * the controller reports, logs, signals and ends. setPortConflict looks up the owner,
 * presentPortConflict decides whether the notice shows, and killConflictingProcess acts on the
 * owner found before; clearPortConflict forgets it all. Windows calls run on a simulated machine
 * whose calls can be made to fail one at a time, so a failure has to be armed just before the call
 * it is meant for. The last test covers the USB notice, which closes the menu in the same way.
 */
#include "TrayFixture.h"

#include "support/LogCapture.h"
#include "support/PortHolder.h"
#include "support/WaitUntil.h"

#include "base/WideString.h"

#include <QTcpServer>

#include <sim/Machine.h>
#include <windows.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// The port-conflict notice from the owner of a real port to its end: who holds the port, what
// each failing Windows call leaves, ending the owner, and when the notice shows.

namespace Vonari {
namespace {

// The account name of the effective user, which the holders started by these tests run under
// unless they are told otherwise.
QString me()
{
    return QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
}

int portNobodyHolds()
{
    // Port 0 lets the system pick a free port. The number is read before the probe is destroyed,
    // which closes the socket, so the port is free again on return; a failed listen gives 0.
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

class TrayPortConflictTest : public TrayFixture
{
protected:
    TrayPortConflictTest() { build(); }

    // An owner that cannot be found still leaves a conflict to show: both names read "Unknown",
    // the PID is 0, and the user counts as the same one.
    void expectOwnerNotFound() const
    {
        EXPECT_TRUE(tray->hasPortConflict());
        EXPECT_EQ(tray->conflictProcessName(), QStringLiteral("Unknown"));
        EXPECT_EQ(tray->conflictProcessUser(), QStringLiteral("Unknown"));
        EXPECT_TRUE(tray->conflictIsSameUser());
        EXPECT_FALSE(tray->conflictIsVonari());
        EXPECT_EQ(tray->conflictPid(), 0);
        EXPECT_FALSE(tray->portConflictLoading());
    }
};

TEST_F(TrayPortConflictTest, TheOwnerOfAPortIsFoundWithItsNameAndUser)
{
    // The rows cover both address families and the name rules: "VonariHolder" is one of ours,
    // "vonariholder" is not, so case matters, and "PortHolder.bin" loses its extension.
    const struct
    {
        const char* name;
        bool ipv6;
        bool isVonari;
    } rows[] = {
        {"VonariHolder", false, true},
        {"vonariholder", true, false},
        {"PortHolder.bin", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PortHolder holder(QString::fromLatin1(row.name), row.ipv6);
        ASSERT_NE(holder.port, 0);
        const LogCapture log;
        tray->setPortConflict(holder.port);
        EXPECT_TRUE(tray->hasPortConflict());
        EXPECT_FALSE(tray->portConflictLoading());
        EXPECT_EQ(tray->conflictPort(), holder.port);
        EXPECT_EQ(tray->conflictPid(), holder.pid());
        // The part before the first dot is kept, so "PortHolder.bin" is expected as "PortHolder".
        const QString name = QString::fromLatin1(row.name).section(QLatin1Char('.'), 0, 0);
        EXPECT_EQ(tray->conflictProcessName(), name);
        EXPECT_EQ(tray->conflictProcessUser(), me());
        EXPECT_TRUE(tray->conflictIsSameUser());
        EXPECT_EQ(tray->conflictIsVonari(), row.isVonari);
        const std::string line = "[tray] port conflict: " + name.toStdString() + " (PID "
                               + std::to_string(holder.pid()) + ") by user "
                               + me().toStdString() + " (same user)"
                               + (row.isVonari ? " (Vonari)" : "");
        EXPECT_EQ(log.lines(LogStream::output), std::vector<std::string>{line});
    }

    // The same controller has just described a real owner, so this also shows that a lookup
    // without a result leaves none of the earlier facts behind.
    tray->setPortConflict(portNobodyHolds());
    expectOwnerNotFound();
}

TEST_F(TrayPortConflictTest, APortOfAnotherUserNamesThatUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may run a holder as another user";
    // The last argument runs the holder as another user, the "nobody" expected below.
    const PortHolder holder(QStringLiteral("OtherHolder"), false, true);
    ASSERT_NE(holder.port, 0);
    tray->setPortConflict(holder.port);
    EXPECT_EQ(tray->conflictPid(), holder.pid());
    EXPECT_EQ(tray->conflictProcessName(), QStringLiteral("OtherHolder"));
    EXPECT_EQ(tray->conflictProcessUser(), QStringLiteral("nobody"));
    EXPECT_FALSE(tray->conflictIsSameUser());
}

TEST_F(TrayPortConflictTest, AFailingCallLeavesTheOwnerOrItsUserUnknown)
{
    // How much is lost: the whole owner, only the name of its user, or only the name of our own
    // user to compare it with.
    enum Outcome { OwnerUnknown, UserUnknown, OwnUserUnknown };
    const struct
    {
        const char* function;
        // Counts the calls of that function from 1 within one lookup. The first OpenProcess is
        // needed for the owner's name, so its failure loses the owner; the second serves only the
        // user, so the name and PID remain.
        unsigned nth;
        Outcome outcome;
    } rows[] = {
        {"GetExtendedTcpTable", 1, OwnerUnknown},
        {"GetExtendedTcpTable", 2, OwnerUnknown},
        {"OpenProcess", 1, OwnerUnknown},
        {"QueryFullProcessImageNameW", 1, OwnerUnknown},
        {"OpenProcess", 2, UserUnknown},
        {"OpenProcessToken", 1, UserUnknown},
        {"GetTokenInformation", 1, UserUnknown},
        {"GetTokenInformation", 2, UserUnknown},
        {"LookupAccountSidW", 1, UserUnknown},
        {"GetUserNameW", 1, OwnUserUnknown},
    };
    const PortHolder holder(QStringLiteral("VonariHolder"), false);
    ASSERT_NE(holder.port, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.function) + " #" + std::to_string(row.nth));
        // Armed anew for each row, right before the lookup that is to meet it.
        sim::failNext(row.function, ERROR_ACCESS_DENIED, row.nth);
        tray->setPortConflict(holder.port);
        if (row.outcome == OwnerUnknown) {
            expectOwnerNotFound();
            continue;
        }
        EXPECT_EQ(tray->conflictPid(), holder.pid());
        EXPECT_EQ(tray->conflictProcessName(), QStringLiteral("VonariHolder"));
        EXPECT_TRUE(tray->conflictIsVonari());
        EXPECT_EQ(tray->conflictProcessUser(),
                  row.outcome == UserUnknown ? QStringLiteral("Unknown") : me());
        // An unknown owner's user is taken for the same user. When our own name is the unknown
        // one, the owner's user is still told, but it no longer counts as the same.
        EXPECT_EQ(tray->conflictIsSameUser(), row.outcome == UserUnknown);
    }
}

TEST_F(TrayPortConflictTest, KillingTheOwnerEndsItAndClaimsOnlyWhatHappened)
{
    // One counter runs through all the blocks: a kill that has an owner to act on asks for no
    // retry, whether it succeeds or fails, and only the last block raises the count.
    SignalCount retries(*tray, &Tray::reqRetryAfterPortConflict);
    {
        SCOPED_TRACE("the holder ends");
        PortHolder holder(QStringLiteral("VonariHolder"), false);
        tray->setPortConflict(holder.port);
        // Taken while the holder still runs, as the log line is compared after it has ended.
        const int pid = holder.pid();
        // The capture starts after the lookup, which logs a line of its own.
        const LogCapture log;
        tray->killConflictingProcess();
        EXPECT_TRUE(holder.process.waitForFinished(5000));
        EXPECT_TRUE(tray->conflictKillSuccess());
        EXPECT_FALSE(tray->conflictKillFailed());
        EXPECT_FALSE(tray->portConflictLoading());
        EXPECT_EQ(log.lines(LogStream::output),
                  (std::vector<std::string>{"[tray] attempting to kill PID "
                                                + std::to_string(pid),
                                            "[tray] successfully killed process"}));
    }
    // As on "STARTED": a new conflict is told afresh.
    tray->clearPortConflict();
    {
        SCOPED_TRACE("the holder ended by itself");
        PortHolder holder(QStringLiteral("VonariHolder"), false);
        tray->setPortConflict(holder.port);
        const int pid = holder.pid();
        holder.process.kill();
        // Waiting also reaps the child, so its PID is really gone when the kill looks for it.
        ASSERT_TRUE(holder.process.waitForFinished(5000));
        const LogCapture log;
        tray->killConflictingProcess();
        // An owner that has already gone counts as a success, since the port is no longer held by
        // it.
        EXPECT_TRUE(tray->conflictKillSuccess());
        EXPECT_EQ(log.lines(LogStream::output),
                  (std::vector<std::string>{"[tray] PID " + std::to_string(pid)
                                                + " no longer exists, proceeding",
                                            "[tray] successfully killed process"}));
    }
    tray->clearPortConflict();
    {
        SCOPED_TRACE("the holder may not be ended");
        PortHolder holder(QStringLiteral("VonariHolder"), false);
        tray->setPortConflict(holder.port);
        // Armed after setPortConflict, because the lookup opens the process too and would use up
        // the failure.
        sim::failNext("OpenProcess", ERROR_ACCESS_DENIED);
        const LogCapture log;
        tray->killConflictingProcess();
        // Running out the 200 ms is the expected result here: the holder must still be alive.
        EXPECT_FALSE(holder.process.waitForFinished(200));
        EXPECT_FALSE(tray->conflictKillSuccess());
        EXPECT_TRUE(tray->conflictKillFailed());
        EXPECT_FALSE(tray->portConflictLoading());
        // After a failed kill the user is given a command with the owner's PID to run by hand.
        EXPECT_EQ(tray->conflictKillCommand(),
                  QStringLiteral("taskkill /F /PID %1").arg(holder.pid()));
        EXPECT_EQ(log.lines(LogStream::error),
                  std::vector<std::string>{"[tray] failed to kill process"});
    }
    EXPECT_EQ(retries.count, 0);
    {
        SCOPED_TRACE("nobody was found to end");
        tray->setPortConflict(portNobodyHolds());
        // Without an owner there is nothing to end, so the request becomes a retry: the conflict
        // is dropped, loading starts and the retry signal goes out once.
        tray->killConflictingProcess();
        EXPECT_FALSE(tray->conflictKillSuccess());
        EXPECT_FALSE(tray->hasPortConflict());
        EXPECT_TRUE(tray->portConflictLoading());
        EXPECT_EQ(retries.count, 1);
    }
}

// The server started again after a successful kill may find the port held once more, by the
// same program come back or another: that is a live conflict, told afresh with its owner and an
// offer to end it, not the earlier kill's "closed".
TEST_F(TrayPortConflictTest, APortHeldAgainAfterASuccessfulKillIsALiveConflict)
{
    {
        PortHolder holder(QStringLiteral("VonariHolder"), false);
        tray->setPortConflict(holder.port);
        tray->killConflictingProcess();
        ASSERT_TRUE(holder.process.waitForFinished(5000));
        // The success is asserted first, since the rest of the test is about this result being
        // dropped.
        ASSERT_TRUE(tray->conflictKillSuccess());
    }
    PortHolder again(QStringLiteral("VonariHolderAgain"), false);
    // There is no clearPortConflict in between, so the new conflict itself has to reset the result
    // of the earlier kill.
    tray->setPortConflict(again.port);
    EXPECT_FALSE(tray->conflictKillSuccess());
    EXPECT_FALSE(tray->conflictKillFailed());
    EXPECT_TRUE(tray->hasPortConflict());
    EXPECT_EQ(tray->conflictProcessName(), QStringLiteral("VonariHolderAgain"));
    EXPECT_EQ(tray->conflictPid(), again.pid());
}

TEST_F(TrayPortConflictTest, TheNoticeShowsWhenAndWhereItShould)
{
    using Step = std::function<void(Tray&)>;
    // Each row gives the steps and what they leave: whether the notice shows, the menu's value,
    // the number of show signals and the native calls. In "held, then the menu opens" the menu
    // ends at 0, because the waiting notice takes its place: the menu closes, the application is
    // activated and one signal is sent.
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        bool shown;
        int menuShow;
        int showSignals;
        std::vector<std::string> native;
    } rows[] = {
        {"held until the menu opens",
         {[](Tray& t) { t.presentPortConflict(true); }},
         false, 0, 0, {}},
        {"held, then the menu opens",
         {[](Tray& t) { t.presentPortConflict(true); }, [](Tray& t) { t.setMenuShow(true); }},
         true, 0, 1, {"closeMenu", "activateApp"}},
        {"held, dismissed, then the menu opens",
         {[](Tray& t) { t.presentPortConflict(true); }, [](Tray& t) { t.dismissPortConflict(); },
          [](Tray& t) { t.setMenuShow(true); }},
         false, 1, 0, {}},
        {"shown at once over an open menu",
         {[](Tray& t) { t.setMenuShow(true); }, [](Tray& t) { t.presentPortConflict(false); }},
         true, 0, 1, {"closeMenu", "activateApp"}},
        {"presented twice",
         {[](Tray& t) { t.presentPortConflict(false); },
          [](Tray& t) { t.presentPortConflict(false); }},
         true, 0, 1, {"activateApp"}},
        {"staged",
         {[](Tray& t) {
             // Staging only fills in the facts; without a presentation nothing is shown, signalled
             // or activated.
             t.stagePortConflict(QStringLiteral("Other"), QStringLiteral("guest"), false, false,
                                 true, 5901);
         }},
         false, 0, 0, {}},
        {"shown, then cleared",
         {[](Tray& t) { t.presentPortConflict(false); }, [](Tray& t) { t.clearPortConflict(); }},
         false, 0, 2, {"activateApp"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        tray->stagePortConflict(QStringLiteral("VonariServer"), QStringLiteral("you"), true,
                                true, false, 5901);
        // The recorder and the counter start after the build and the staging, so they hold only
        // what the steps do.
        nativeCalls().clear();
        SignalCount shows(*tray, &Tray::portConflictShowChanged);
        for (const Step& step : row.steps)
            step(*tray);
        EXPECT_EQ(tray->portConflictShow(), row.shown);
        EXPECT_EQ(tray->menuShow(), row.menuShow);
        // "shown, then cleared" counts two signals, one for showing and one for hiding, while a
        // second presentation of a shown notice adds none.
        EXPECT_EQ(shows.count, row.showSignals);
        EXPECT_EQ(nativeCalls(), row.native);
    }
}

// "Not now" holds for the conflict dismissed: the same port and owner found again stay away
// until the menu opens or the conflict is cleared; another owner or port is news.
TEST_F(TrayPortConflictTest, ADismissedConflictStaysAwayUntilSomethingNewHappens)
{
    using Step = std::function<void(Tray&)>;
    // Makes a step that stands for finding an owner: it stages the facts and presents them at
    // once, so running it again with the same name and port repeats the same conflict.
    const auto found = [](const char* name, int port) {
        return [name, port](Tray& t) {
            t.stagePortConflict(QString::fromLatin1(name), QStringLiteral("you"), false, true,
                                false, port);
            t.presentPortConflict(false);
        };
    };
    // Each row begins with "Other" on port 5901 dismissed. The last row shows that only the latest
    // dismissal is remembered: once "Another" has been dismissed too, "Other" on the same port is
    // news again.
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        bool shown;
    } rows[] = {
        {"found again", {found("Other", 5901)}, false},
        {"another owner", {found("Another", 5901)}, true},
        {"another port", {found("Other", 5902)}, true},
        {"the menu opened", {[](Tray& t) { t.setMenuShow(true); }, found("Other", 5901)}, true},
        {"cleared", {[](Tray& t) { t.clearPortConflict(); }, found("Other", 5901)}, true},
        {"another owner, then the first again",
         {found("Another", 5901), [](Tray& t) { t.dismissPortConflict(); },
          found("Other", 5901)},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        found("Other", 5901)(*tray);
        // The notice has to be up first, or the dismissal below would have nothing to dismiss.
        ASSERT_TRUE(tray->portConflictShow());
        tray->dismissPortConflict();
        for (const Step& step : row.steps)
            step(*tray);
        EXPECT_EQ(tray->portConflictShow(), row.shown);
    }
}

TEST_F(TrayPortConflictTest, StagedFactsAndAPreviewTerminateNothing)
{
    tray->stagePortConflict(QStringLiteral("Other"), QStringLiteral("guest"), false, false, true,
                            5999, false);
    EXPECT_TRUE(tray->hasPortConflict());
    EXPECT_EQ(tray->conflictProcessName(), QStringLiteral("Other"));
    EXPECT_EQ(tray->conflictProcessUser(), QStringLiteral("guest"));
    EXPECT_FALSE(tray->conflictIsSameUser());
    EXPECT_TRUE(tray->conflictKillFailed());
    EXPECT_EQ(tray->conflictPort(), 5999);
    // Staged facts carry the fixed sample PID 4242, which the command to run by hand repeats.
    EXPECT_EQ(tray->conflictPid(), 4242);
    EXPECT_EQ(tray->conflictKillCommand(), QStringLiteral("taskkill /F /PID 4242"));

    tray->setSetupPreview(true);
    SignalCount retries(*tray, &Tray::reqRetryAfterPortConflict);
    tray->killConflictingProcess();
    // In a preview the kill reports success although no process stands behind the staged facts.
    EXPECT_TRUE(tray->conflictKillSuccess());
    EXPECT_FALSE(tray->portConflictLoading());
    // The preview moves through the setup phases by itself: the retry leads to PhasePortBusy and
    // the confirmation to PhasePortDone, and neither sends a retry signal to the server.
    tray->retryFromPortConflict();
    EXPECT_EQ(tray->setupPhase(), int(Tray::PhasePortBusy));
    tray->confirmKillSuccess();
    EXPECT_EQ(tray->setupPhase(), int(Tray::PhasePortDone));
    EXPECT_EQ(retries.count, 0);
}

// The server's stop event held as a running server holds it, by a thread that answers the
// request: obeying, it ends the holder as a server leaves, by a polite signal; else it only
// notes the request.
class StopAnswer
{
public:
    // A named, manual-reset event that starts unset. It has to exist before the kill, which can
    // ask only through an event of this name.
    StopAnswer(pid_t holder, bool obeys)
        : m_event(CreateEventW(nullptr, TRUE, FALSE, W("Local\\VonariServerStop")))
        , m_thread([this, holder, obeys] {
            WaitForSingleObject(m_event, INFINITE);
            // Woken by the destructor and not by a request: leave without noting anything or
            // signalling the holder.
            if (m_closing.load())
                return;
            // Noted before the signal goes out, so once an obeying holder has ended, asked() is
            // already true.
            m_asked.store(true);
            if (obeys)
                ::kill(holder, SIGTERM);
        })
    {
    }
    ~StopAnswer()
    {
        // A thread nobody has asked is still waiting and would never end, so it is woken with
        // m_closing set first. The join comes before the handle is closed, because the thread
        // waits on that handle.
        m_closing.store(!m_asked.load());
        SetEvent(m_event);
        m_thread.join();
        CloseHandle(m_event);
    }
    // The thread keeps a pointer to this object, so a copy could not take it over.
    StopAnswer(const StopAnswer&) = delete;
    StopAnswer& operator=(const StopAnswer&) = delete;

    bool asked() const { return m_asked.load(); }

private:
    HANDLE m_event;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_asked{false};
    // Declared last, so that the thread starts only after the event and both flags it reads have
    // been initialised.
    std::thread m_thread;
};

// Our own server holding the port is asked to stop through its stop event, and ended only when
// it is still there after the wait; any other owner, one of ours among them, is ended at once.
TEST_F(TrayPortConflictTest, OurOwnServerIsAskedToStopBeforeItIsEnded)
{
    // The wait for a server that does not go runs on the machine's clock.
    sim::setClockFactor(100);
    // An obeying server is asked and goes without being ended; one that ignores the request is
    // asked and then ended. "VonariHolder" is one of ours too, but it is not the server, so it is
    // ended without being asked even though its thread would obey.
    const struct
    {
        const char* name;
        bool obeys;
        bool asked;
        bool terminated;
    } rows[] = {
        {"VonariServer", true, true, false},
        {"VonariServer", false, true, true},
        {"VonariHolder", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.obeys ? " obeying" : " ignoring"));
        build();
        PortHolder holder(QString::fromLatin1(row.name), false);
        ASSERT_NE(holder.port, 0);
        const int pid = holder.pid();
        // Declared after the holder and so destroyed before it; the thread is listening by the
        // time the kill is requested.
        const StopAnswer answer(pid_t(pid), row.obeys);
        tray->setPortConflict(holder.port);
        const LogCapture log;
        tray->killConflictingProcess();
        EXPECT_TRUE(holder.process.waitForFinished(5000));
        // All three ways count as success, so only the request and the log tell them apart.
        EXPECT_TRUE(tray->conflictKillSuccess());
        EXPECT_FALSE(tray->conflictKillFailed());
        EXPECT_EQ(answer.asked(), row.asked);
        const std::vector<std::string> output = log.lines(LogStream::output);
        const std::string attempt = "[tray] attempting to kill PID " + std::to_string(pid);
        // The attempt is logged only when the owner is ended by force, so the line is expected
        // once or not at all.
        EXPECT_EQ(std::count(output.begin(), output.end(), attempt), row.terminated ? 1 : 0);
    }
}

// A staged owner's id is a sample that any process of the machine may carry: its force quit
// opens no process. Opening is made to fail beforehand, so that nothing could be ended even if
// it were tried; the failure is still armed afterwards when nothing was opened.
TEST_F(TrayPortConflictTest, AStagedForceQuitOpensNoProcess)
{
    // Both kinds of owner are tried, as one of ours could otherwise take the path that asks before
    // ending.
    const struct
    {
        const char* name;
        bool isVonari;
    } rows[] = {{"Other Display App", false}, {"Brevane Link", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        tray->stagePortConflict(QString::fromLatin1(row.name), QStringLiteral("you"),
                                row.isVonari, true, false, 5900);
        tray->presentPortConflict(false);
        sim::failNext("OpenProcess", ERROR_ACCESS_DENIED);
        const LogCapture log;
        tray->killConflictingProcess();
        EXPECT_TRUE(tray->conflictKillSuccess());
        EXPECT_FALSE(tray->conflictKillFailed());
        EXPECT_FALSE(tray->portConflictLoading());
        // A staged kill logs neither an attempt nor a result, on either stream.
        EXPECT_EQ(log.lines(LogStream::output), std::vector<std::string>{});
        EXPECT_EQ(log.lines(LogStream::error), std::vector<std::string>{});
        // This call uses up the armed failure and so returns null. Had the kill opened a process,
        // the failure would be spent and opening our own process would succeed.
        EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId()),
                  nullptr)
            << "a process was opened";
        // Disarms the failure, so that none is left for the next row.
        sim::failNoMore("OpenProcess");
    }
}

TEST_F(TrayPortConflictTest, ARetryStartsAfreshAndClearingForgetsThePort)
{
    SignalCount retries(*tray, &Tray::reqRetryAfterPortConflict);
    // The last argument stages a kill that has already succeeded, the state from which the user
    // retries or confirms.
    tray->stagePortConflict(QStringLiteral("Other"), QStringLiteral("guest"), false, false, false,
                            5999, true);
    tray->retryFromPortConflict();
    EXPECT_FALSE(tray->hasPortConflict());
    EXPECT_TRUE(tray->portConflictLoading());
    // The port stays known while the retry runs, although the conflict itself is gone.
    EXPECT_EQ(tray->conflictPort(), 5999);
    EXPECT_EQ(tray->setupPhase(), int(Tray::PhasePortBusy));
    // The retry dropped the conflict, so the facts are staged again for the second way on, the
    // confirmation.
    tray->stagePortConflict(QStringLiteral("Other"), QStringLiteral("guest"), false, false, false,
                            5999, true);
    tray->confirmKillSuccess();
    EXPECT_FALSE(tray->conflictKillSuccess());
    EXPECT_TRUE(tray->portConflictLoading());
    // Outside a preview the retry and the confirmation each ask the server to start again, which
    // makes two.
    EXPECT_EQ(retries.count, 2);
    // Whoever hears of the change reads the port already forgotten.
    std::vector<int> portsSeen;
    QObject::connect(tray.get(), &Tray::portConflictChanged, tray.get(),
                     [&] { portsSeen.push_back(tray->conflictPort()); });
    tray->clearPortConflict();
    EXPECT_FALSE(tray->portConflictLoading());
    EXPECT_EQ(tray->conflictPort(), 0);
    // A single entry of 0 shows two things: clearing signals once, and the port is reset before
    // the signal goes out.
    EXPECT_EQ(portsSeen, std::vector<int>{0});
}

TEST_F(TrayPortConflictTest, TheUsbNoticeClosesTheMenuOnceAndThenOnlyUpdates)
{
    tray->setMenuShow(true);
    // Leaves out whatever opening the menu recorded, so that only the notice's own calls are
    // compared.
    nativeCalls().clear();
    SignalCount notices(*tray, &Tray::usbNoticeChanged);
    tray->showUsbNotice(true, QStringLiteral("do this"));
    EXPECT_TRUE(tray->usbNoticeShow());
    EXPECT_EQ(tray->menuShow(), 0);
    EXPECT_EQ(nativeCalls(), (std::vector<std::string>{"closeMenu", "activateApp"}));
    // The notice is already up, so new facts replace the old ones and are signalled, but the
    // application is not activated a second time: the two native calls stay two.
    tray->showUsbNotice(false, QString());
    EXPECT_FALSE(tray->usbNoticeFailed());
    EXPECT_TRUE(tray->usbNoticeCommand().isEmpty());
    EXPECT_EQ(notices.count, 2);
    EXPECT_EQ(nativeCalls().size(), 2u);
    tray->dismissUsbNotice();
    // A second dismissal finds no notice and sends no signal, so the count goes from 2 to 3 only.
    tray->dismissUsbNotice();
    EXPECT_FALSE(tray->usbNoticeShow());
    EXPECT_EQ(notices.count, 3);

    // Staging a failure fills in the install command itself, with the driver path quoted because
    // it contains spaces; staging a success empties it.
    tray->stageUsbNotice(true);
    EXPECT_EQ(tray->usbNoticeCommand(),
              QStringLiteral("pnputil /add-driver \"C:\\Program Files\\Brevane "
                             "Link\\driver\\VonariAoa.inf\" /install"));
    tray->stageUsbNotice(false);
    EXPECT_TRUE(tray->usbNoticeCommand().isEmpty());
}

} // namespace
} // namespace Vonari
