/*
 * Drives the controller's setup as a state machine and checks two things after each input: the
 * phase reached and the exact order of the signals on the way. A recorder turns those signals into
 * short strings, and the native calls the fixture logs show what happened to the icon. Steps the
 * flow takes by itself are queued, so the tests look both before and after running the event loop.
 * In a preview the same buttons only move between pages, and the tests check that no server
 * command goes out.
 */
#include "TrayFixture.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

// The setup flow: what each page's buttons do for the pages the setup shows, a flow that runs
// by itself from the event loop, its end, a setup deferred until the user opens the menu, and
// the preview that walks the pages without a server.

namespace Vonari {
namespace {

using Events = std::vector<std::string>;

// The controller's setup signals in order: "phase N" for each phase change, the server
// commands by their lines, "restart", "rememberIconPos" and "portConflict".
class FlowRecorder
{
public:
    // The lambdas keep a pointer to the recorder while the connections belong to the controller,
    // so the recorder has to exist for as long as the controller may still emit. Only what is
    // emitted after construction is recorded, which is why the tests bring the controller into
    // position first.
    explicit FlowRecorder(Tray& tray)
    {
        // Stores just the pointer, which is fine for the string literals passed below.
        const auto note = [this](const char* what) {
            return [this, what] { events.emplace_back(what); };
        };
        // The number is read while the signal is handled, so it is the phase in force at that
        // moment even if another change follows at once.
        QObject::connect(&tray, &Tray::setupPhaseChanged, &tray, [this, &tray] {
            events.push_back("phase " + std::to_string(tray.setupPhase()));
        });
        QObject::connect(&tray, &Tray::reqSetupCap, &tray, note("SETUP_CAP"));
        QObject::connect(&tray, &Tray::reqSetupRetryCap, &tray, note("SETUP_RETRY_CAP"));
        QObject::connect(&tray, &Tray::reqSetupNetwork, &tray, note("SETUP_NETWORK"));
        QObject::connect(&tray, &Tray::reqSetupDirect, &tray, note("SETUP_DIRECT"));
        QObject::connect(&tray, &Tray::reqRestart, &tray, note("restart"));
        QObject::connect(&tray, &Tray::rememberIconPosChanged, &tray, note("rememberIconPos"));
        QObject::connect(&tray, &Tray::portConflictChanged, &tray, note("portConflict"));
    }

    // What was recorded since the last call.
    Events take() { return std::exchange(events, {}); }

private:
    Events events;
};

class TraySetupFlowTest : public TrayFixture
{
protected:
    TraySetupFlowTest() { rebuild(); }

    // A controller over a store holding the defaults: the store keeps what earlier rows wrote.
    void rebuild()
    {
        build();
        store->reset();
    }

    // Runs what the event loop has queued, including single shots of 0 ms.
    static void runQueued()
    {
        // A step taken in one round can queue the next one, so a single round could stop halfway
        // through a chain.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

// Covers the flow without automatic steps: one press per row on a fresh controller, including the
// presses that must do nothing.
TEST_F(TraySetupFlowTest, EachPageActsForThePagesTheSetupShows)
{
    enum Button { Action, Retry };
    const struct
    {
        // A set of bits. From PhaseCapDone, 2 leads to the network page and 4 to the direct page,
        // while 1 and 0 show neither and go straight to PhaseDirectBusy.
        int requirements;
        int phase;
        Button button;
        int reached;
        // Commands of skipped pages are still sent. With 4 the network page is left out, so
        // SETUP_NETWORK goes out and then phase 8 is announced; with 1 both pages are left out,
        // and phase 9 is followed by both commands.
        Events events;
    } rows[] = {
        {7, Tray::PhaseNone, Action, Tray::PhaseNone, {}},
        {7, Tray::PhaseConnecting, Action, Tray::PhaseConnecting, {}},
        {7, Tray::PhaseConnecting, Retry, Tray::PhaseConnecting, {}},
        {7, Tray::PhaseCap, Action, Tray::PhaseCapBusy, {"phase 3", "SETUP_CAP"}},
        {7, Tray::PhaseCap, Retry, Tray::PhaseCap, {}},
        {7, Tray::PhaseCapBusy, Action, Tray::PhaseCapBusy, {}},
        {7, Tray::PhaseCapBusy, Retry, Tray::PhaseCapBusy, {"SETUP_RETRY_CAP"}},
        {7, Tray::PhaseCapDone, Action, Tray::PhaseNetwork, {"phase 5"}},
        {2, Tray::PhaseCapDone, Action, Tray::PhaseNetwork, {"phase 5"}},
        {4, Tray::PhaseCapDone, Action, Tray::PhaseDirect, {"SETUP_NETWORK", "phase 8"}},
        {1, Tray::PhaseCapDone, Action, Tray::PhaseDirectBusy,
         {"phase 9", "SETUP_NETWORK", "SETUP_DIRECT"}},
        {0, Tray::PhaseCapDone, Action, Tray::PhaseDirectBusy,
         {"phase 9", "SETUP_NETWORK", "SETUP_DIRECT"}},
        {7, Tray::PhaseCapDone, Retry, Tray::PhaseCapDone, {}},
        {7, Tray::PhaseNetwork, Action, Tray::PhaseNetworkBusy, {"phase 6", "SETUP_NETWORK"}},
        {7, Tray::PhaseNetwork, Retry, Tray::PhaseNetwork, {}},
        {7, Tray::PhaseNetworkBusy, Action, Tray::PhaseNetworkBusy, {}},
        {7, Tray::PhaseNetworkBusy, Retry, Tray::PhaseNetworkBusy, {"SETUP_NETWORK"}},
        {7, Tray::PhaseNetworkDone, Action, Tray::PhaseDirect, {"phase 8"}},
        {3, Tray::PhaseNetworkDone, Action, Tray::PhaseDirectBusy, {"phase 9", "SETUP_DIRECT"}},
        {7, Tray::PhaseDirect, Action, Tray::PhaseDirectBusy, {"phase 9", "SETUP_DIRECT"}},
        {7, Tray::PhaseDirect, Retry, Tray::PhaseDirect, {}},
        {7, Tray::PhaseDirectBusy, Action, Tray::PhaseDirectBusy, {}},
        {1, Tray::PhaseDirectBusy, Retry, Tray::PhaseDirectBusy, {"SETUP_DIRECT"}},
        {7, Tray::PhaseDirectDone, Action, Tray::PhaseComplete, {"phase 14"}},
        {7, Tray::PhasePort, Action, Tray::PhasePort, {}},
        {7, Tray::PhasePortBusy, Action, Tray::PhasePortBusy, {}},
        {7, Tray::PhasePortBusy, Retry, Tray::PhasePortBusy, {}},
        {7, Tray::PhasePortDone, Action, Tray::PhaseComplete, {"phase 14"}},
        {7, Tray::PhaseComplete, Action, Tray::PhaseComplete, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "requirements " << r.requirements << ", phase "
                                        << r.phase << (r.button == Action ? ", action" : ", retry"));
        rebuild();
        tray->setSetupRequirements(r.requirements);
        tray->setSetupPhase(r.phase);
        // Created after the phase is set, so the list starts with what the button causes.
        FlowRecorder recorder(*tray);
        if (r.button == Action)
            tray->setupAction();
        else
            tray->setupRetry();
        // Nothing should be waiting here; a step queued by mistake would run now and show up in
        // the events.
        runQueued();
        EXPECT_EQ(tray->setupPhase(), r.reached);
        EXPECT_EQ(recorder.take(), r.events);
    }
}

TEST_F(TraySetupFlowTest, EveryPhaseHasItsName)
{
    // Position is the phase number, so the order matters: "Capture" is 2 and "Complete" is 14.
    const char* const names[] = {
        "None",        "Connecting",    "Capture",      "Capture busy", "Capture done",
        "Network",     "Network busy",  "Network done", "Direct",       "Direct busy",
        "Direct done", "Port conflict", "Port busy",    "Port done",    "Complete",
    };
    for (int phase = 0; phase < int(std::size(names)); ++phase) {
        tray->setSetupPhase(phase);
        EXPECT_EQ(tray->setupPhaseName(), names[phase]);
    }
    // The nearest values outside the table on either side. The setter takes them, and only the
    // name falls back.
    for (const int phase : {15, -1}) {
        tray->setSetupPhase(phase);
        EXPECT_EQ(tray->setupPhaseName(), "Unknown") << phase;
    }
}

// Plays the server's part by setting the phases its messages lead to, and checks that the flow
// presses the buttons between them itself.
TEST_F(TraySetupFlowTest, AFlowThatRunsByItselfTakesEachStepFromTheEventLoop)
{
    FlowRecorder recorder(*tray);
    tray->setSetupRequirements(1);
    tray->setSetupAutoAdvance(true);
    tray->setSetupPhase(Tray::PhaseConnecting);
    runQueued();
    EXPECT_EQ(recorder.take(), (Events{"phase 1"})) << "the server has not asked yet";

    // What the start-up does on "CAP_NEEDED".
    tray->setState(Tray::WaitingPermission);
    // Setting the phase only queues the step. The caller can finish its own work before the action
    // sends a command, which the check before runQueued() pins down.
    tray->setSetupPhase(Tray::PhaseCap);
    EXPECT_EQ(recorder.take(), (Events{"phase 2"})) << "not before the caller returns";
    runQueued();
    EXPECT_EQ(recorder.take(), (Events{"phase 3", "SETUP_CAP"}));

    // On "CAP_GRANTED", then "STARTED" without the direct page.
    tray->setSetupPhase(Tray::PhaseCapDone);
    runQueued();
    // With requirements of 1 neither later page is shown, so the one automatic step from "Capture
    // done" already sends both remaining commands.
    EXPECT_EQ(recorder.take(),
              (Events{"phase 4", "phase 9", "SETUP_NETWORK", "SETUP_DIRECT"}));
    // The last page does not advance by itself: phase 14 is the only event, and leaving it takes
    // completeSetup().
    tray->setSetupPhase(Tray::PhaseComplete);
    runQueued();
    EXPECT_EQ(recorder.take(), (Events{"phase 14"}));
}

TEST_F(TraySetupFlowTest, SettingThePhaseItHasDoesNothing)
{
    // The phase is set before automatic steps are switched on, so this first call queues nothing
    // that could be mistaken for an effect of the second.
    tray->setSetupPhase(Tray::PhaseCap);
    tray->setSetupAutoAdvance(true);
    FlowRecorder recorder(*tray);
    // Drops the calls made while getting into position, so that the later comparison with an empty
    // list covers the repeated call alone.
    nativeCalls().clear();
    tray->setSetupPhase(Tray::PhaseCap);
    runQueued();
    EXPECT_EQ(recorder.take(), Events{});
    EXPECT_EQ(nativeCalls(), std::vector<std::string>{});
    EXPECT_EQ(tray->setupPhase(), Tray::PhaseCap);
}

TEST_F(TraySetupFlowTest, CompletingEndsTheFlowAndCanBeRepeated)
{
    // Starts from a value other than 0, so the checks below show that completing resets it.
    store->write("setup/completedCapabilities", &TrayChoices::setupCompletedCapabilities, 1);
    tray->setSetupAutoAdvance(true);
    tray->setSetupPhase(Tray::PhaseComplete);
    FlowRecorder recorder(*tray);
    // The second round begins with the phase already at 0 and still expects the same signals and
    // native calls. Unlike setSetupPhase(), completing announces the phase even when it does not
    // change.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        nativeCalls().clear();
        tray->completeSetup();
        EXPECT_EQ(recorder.take(), (Events{"phase 0", "portConflict"}));
        EXPECT_EQ(nativeCalls(), (std::vector<std::string>{"showIcon", "setIconState 2 0"}));
        EXPECT_EQ(tray->setupPhase(), Tray::PhaseNone);
        EXPECT_FALSE(tray->portConflictLoading());
        EXPECT_TRUE(store->choices().setupComplete);
        EXPECT_EQ(store->choices().setupCompletedCapabilities, 0);
        // Read through a separate QSettings object, so the values must have been written to the
        // settings and not just kept in the store's memory.
        EXPECT_TRUE(QSettings().value("setup/complete").toBool());
        EXPECT_EQ(QSettings().value("setup/completedCapabilities").toInt(), 0);
    }

    // The flow no longer runs by itself.
    tray->setSetupPhase(Tray::PhaseCap);
    runQueued();
    EXPECT_EQ(recorder.take(), (Events{"phase 2"}));
}

// Opening the menu has to start the setup once, from the phase and in the mode given when it was
// deferred.
TEST_F(TraySetupFlowTest, ADeferredSetupStartsWhenTheUserOpensTheMenu)
{
    const struct
    {
        const char* name;
        int phase;
        bool autoAdvance;
        Events events;
    } rows[] = {
        {"connecting", Tray::PhaseConnecting, true, {"rememberIconPos", "phase 1", "restart"}},
        {"at the capture page", Tray::PhaseCap, false, {"rememberIconPos", "phase 2", "restart"}},
        {"running by itself", Tray::PhaseCap, true,
         {"rememberIconPos", "phase 2", "restart", "phase 3", "SETUP_CAP"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        rebuild();
        tray->initIcon();
        // Switched on beforehand so that the setup has something to switch off; the first event in
        // each row is that change.
        tray->setRememberIconPos(true);
        tray->setDeferredSetup(true, r.phase, r.autoAdvance);
        ASSERT_TRUE(tray->deferredSetup());
        FlowRecorder recorder(*tray);
        nativeCalls().clear();

        // Held in an optional so that the capture can be replaced halfway through the row and the
        // second call judged on its own output.
        std::optional<LogCapture> log(std::in_place);
        tray->noteUserInteraction();
        EXPECT_EQ(log->output(), "[tray] user opened the menu, running the setup we deferred\n");
        // Only the row running by itself gains events here: its page step was queued and so comes
        // after "restart".
        runQueued();
        EXPECT_EQ(recorder.take(), r.events);
        EXPECT_FALSE(tray->deferredSetup());
        EXPECT_FALSE(tray->rememberIconPos());
        // Checks just the last call, since what counts is the condition the icon is left in.
        EXPECT_EQ(nativeCalls().back(), "suspendIcon") << "inert during the setup";

        // emplace() destroys the first capture before it constructs the second, so the two never
        // overlap.
        log.emplace();
        tray->noteUserInteraction();
        EXPECT_EQ(log->output(), "") << "nothing is deferred any more";
        EXPECT_EQ(recorder.take(), Events{});
    }
}

TEST_F(TraySetupFlowTest, APreviewWalksThePagesWithoutAServer)
{
    tray->setSetupPreview(true);
    tray->setSetupRequirements(7);
    tray->setSetupPhase(Tray::PhaseCap);
    FlowRecorder recorder(*tray);

    // Each step continues from the phase the one before it reached. Moving by -20 from phase 2
    // stops at PhaseConnecting rather than PhaseNone, and moving by 20 stops at PhaseComplete. The
    // main button leaves PhaseConnecting here, which it does not do in a real setup, and
    // completing returns to the first page.
    const struct
    {
        const char* step;
        void (*run)(Tray&);
        int phase;
    } walk[] = {
        {"back past the start", [](Tray& t) { t.previewStep(-20); }, Tray::PhaseConnecting},
        {"the main button", [](Tray& t) { t.setupAction(); }, Tray::PhaseCap},
        {"retry", [](Tray& t) { t.setupRetry(); }, Tray::PhaseCap},
        {"on past the end", [](Tray& t) { t.previewStep(20); }, Tray::PhaseComplete},
        {"the main button at the end", [](Tray& t) { t.setupAction(); }, Tray::PhaseComplete},
        {"completing", [](Tray& t) { t.completeSetup(); }, Tray::PhaseConnecting},
    };
    for (const auto& s : walk) {
        SCOPED_TRACE(s.step);
        s.run(*tray);
        EXPECT_EQ(tray->setupPhase(), s.phase);
    }
    // Goes through the events of the whole walk. Any server command, a restart or a change to the
    // icon setting fails.
    for (const std::string& event : recorder.take())
        EXPECT_TRUE(event.starts_with("phase ") || event == "portConflict") << event;
    EXPECT_FALSE(store->choices().setupComplete) << "a preview completes nothing";
}

TEST_F(TraySetupFlowTest, APreviewShowsSamplePortOwnersOnThePortPages)
{
    tray->setSetupPreview(true);
    tray->setSetupPhase(Tray::PhasePort);
    FlowRecorder recorder(*tray);
    // The samples in the order previewVariant() goes through them, beginning with the one shown
    // when no variant has been chosen.
    const struct
    {
        bool isVonari;
        bool sameUser;
        bool killFailed;
        const char* name;
        const char* user;
    } variants[] = {
        {false, true, false, "Other Display App", "you"},
        {false, false, false, "Other Display App", "guest"},
        {true, true, false, "Brevane Link", "you"},
        {true, false, false, "Brevane Link", "guest"},
        {false, true, true, "Other Display App", "you"},
    };
    // From the first variant on, round to it again.
    for (int step = 0; step <= int(std::size(variants)); ++step) {
        // Steps run from 0 to 5 over five variants, so step 5 looks at index 0 again and shows
        // that the sequence wraps.
        SCOPED_TRACE(step);
        const auto& v = variants[step % std::size(variants)];
        EXPECT_TRUE(tray->hasPortConflict());
        EXPECT_FALSE(tray->portConflictLoading());
        EXPECT_EQ(tray->conflictPort(), 5901);
        EXPECT_EQ(tray->conflictPid(), 4242);
        EXPECT_FALSE(tray->conflictKillSuccess());
        EXPECT_EQ(tray->conflictKillFailed(), v.killFailed);
        EXPECT_EQ(tray->conflictIsVonari(), v.isVonari);
        EXPECT_EQ(tray->conflictIsSameUser(), v.sameUser);
        EXPECT_EQ(tray->conflictProcessName(), v.name);
        EXPECT_EQ(tray->conflictProcessUser(), v.user);
        EXPECT_EQ(tray->conflictKillCommand(), "sudo kill -9 4242");
        // Moves on to the sample the next round expects. One signal covers all the conflict
        // properties, and the phase stays as it is.
        tray->previewVariant();
        EXPECT_EQ(recorder.take(), Events{"portConflict"});
    }

    // Walks off the port pages: the conflict remains through "Port done" and is gone on the pages
    // after it, and loading is true only on the busy page.
    const struct
    {
        int phase;
        bool conflict;
        bool loading;
    } pages[] = {
        {Tray::PhasePortBusy, true, true},
        {Tray::PhasePortDone, true, false},
        {Tray::PhaseComplete, false, false},
        {Tray::PhaseDirectBusy, false, false},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.phase);
        tray->setSetupPhase(p.phase);
        // The order is part of the check: the conflict is announced before the phase, so whoever
        // reacts to the new page has already been told about the new conflict data.
        EXPECT_EQ(recorder.take(), (Events{"portConflict", "phase " + std::to_string(p.phase)}));
        EXPECT_EQ(tray->hasPortConflict(), p.conflict);
        EXPECT_EQ(tray->portConflictLoading(), p.loading);
    }
}

TEST_F(TraySetupFlowTest, OutsideAPreviewItsControlsDoNothing)
{
    tray->setSetupPhase(Tray::PhaseCap);
    FlowRecorder recorder(*tray);
    // Three steps on from PhaseCap would be another page, so an unchanged phase shows that the
    // call was ignored.
    tray->previewStep(3);
    tray->previewVariant();
    EXPECT_EQ(tray->setupPhase(), Tray::PhaseCap);
    EXPECT_FALSE(tray->hasPortConflict());
    EXPECT_EQ(recorder.take(), Events{});
}

} // namespace
} // namespace Vonari
