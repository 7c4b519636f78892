/*
 * Drives a controller through setup phases, server states and setting changes, and compares the
 * native calls each step makes, in order, with an expected list. Outside a phase, choosing the
 * icon gives "showIcon" followed by "setIconState"; inside one it gives "suspendIcon" alone. The
 * calls go to a recorder shared by the whole test program, so callsOf empties it before a step and
 * copies it afterwards.
 */
#include "TrayFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The notification-area icon as the controller drives it: live and drawn for the server's state
// outside a setup phase, inert inside one, chosen again on every change that bears on it.

namespace Vonari {
namespace {

using Calls = std::vector<std::string>;

class TrayIconTest : public TrayFixture
{
protected:
    TrayIconTest() { build(); }

    // The native calls the step makes.
    Calls callsOf(const std::function<void()>& step)
    {
        // Calls left by the construction or by an earlier step would otherwise be counted as this
        // step's.
        nativeCalls().clear();
        step();
        return nativeCalls();
    }
};

TEST_F(TrayIconTest, TheIconIsCreatedLiveOutsideASetupAndInertInsideOne)
{
    EXPECT_EQ(callsOf([&] { tray->initIcon(); }),
              (Calls{"createIcon", "showIcon", "setIconState 2 0"}));

    build();
    tray->setState(Tray::Starting);
    // A deferred setup keeps the icon live: the first number follows the state (1 for Starting)
    // and the second turns to 1 for the deferral.
    tray->setDeferredSetup(true, Tray::PhaseCap, true);
    EXPECT_EQ(callsOf([&] { tray->initIcon(); }),
              (Calls{"createIcon", "showIcon", "setIconState 1 1"}));

    build();
    tray->setSetupPhase(Tray::PhaseCap);
    EXPECT_EQ(callsOf([&] { tray->initIcon(); }), (Calls{"createIcon", "suspendIcon"}));
}

TEST_F(TrayIconTest, EveryChangeOfStatePhaseDeferralOrRememberedPositionChoosesAgain)
{
    tray->initIcon();
    // The rows run in order on one controller, each starting from what the last one left. "the
    // phase ends" gives "setIconState 3 0" because Running and the end of the deferral were both
    // set while the icon was suspended. An empty list means that an unchanged value chooses
    // nothing, though setting the same server state again does choose again.
    const struct
    {
        const char* step;
        std::function<void(Tray&)> run;
        Calls calls;
    } steps[] = {
        {"stopped", [](Tray& t) { t.setState(Tray::Stopped); }, {"showIcon", "setIconState 0 0"}},
        {"same state again", [](Tray& t) { t.setState(Tray::Stopped); },
         {"showIcon", "setIconState 0 0"}},
        {"deferred", [](Tray& t) { t.setDeferredSetup(true, Tray::PhaseCap, false); },
         {"showIcon", "setIconState 0 1"}},
        {"deferred again", [](Tray& t) { t.setDeferredSetup(true, Tray::PhaseCap, false); }, {}},
        {"remembered", [](Tray& t) { t.setRememberIconPos(true); },
         {"showIcon", "setIconState 0 1"}},
        {"remembered again", [](Tray& t) { t.setRememberIconPos(true); }, {}},
        {"a phase", [](Tray& t) { t.setSetupPhase(Tray::PhaseCap); }, {"suspendIcon"}},
        {"running in the phase", [](Tray& t) { t.setState(Tray::Running); }, {"suspendIcon"}},
        {"not deferred", [](Tray& t) { t.setDeferredSetup(false, Tray::PhaseNone, false); },
         {"suspendIcon"}},
        {"forgotten in the phase", [](Tray& t) { t.setRememberIconPos(false); },
         {"suspendIcon"}},
        {"the phase ends", [](Tray& t) { t.setSetupPhase(Tray::PhaseNone); },
         {"showIcon", "setIconState 3 0"}},
        {"the same phase", [](Tray& t) { t.setSetupPhase(Tray::PhaseNone); }, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(callsOf([&] { s.run(*tray); }), s.calls);
    }
}

TEST_F(TrayIconTest, DestructionEndsTheAwakeHoldAndRemovesTheIcon)
{
    tray->initIcon();
    // A connected client starts the awake hold. Its own calls come before callsOf clears the
    // recorder, so only those of the destruction are compared.
    tray->setClients(1);
    EXPECT_EQ(callsOf([&] { tray.reset(); }), (Calls{"releaseAwake", "removeIcon"}));
}

} // namespace
} // namespace Vonari
