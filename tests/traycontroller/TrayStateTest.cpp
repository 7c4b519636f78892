/*
 * Calls the controller's setters and slots directly, with no server behind it, and counts or
 * collects the signals that come out. The tables record for each setter whether repeating a value
 * is announced again, and separately what is stored and what is passed on to the server. Tests
 * that need rows to be independent build a new controller per row, while the USB test keeps one
 * controller and a running count.
 */
#include "TrayFixture.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The state the controller mirrors from the server and the client: which setters announce
// every call and which only a change, the panel's levels, and the USB accessory's state.

namespace Vonari {
namespace {

// Builds a controller up front for the tests that use a single one; the others call build() again
// for each row.
class TrayStateTest : public TrayFixture
{
protected:
    TrayStateTest() { build(); }
};

TEST_F(TrayStateTest, SomeSettersAnnounceEveryCallTheOthersOnlyAChange)
{
    using Setter = std::function<void(Tray&)>;
    // Every setter is called twice with the same value, so 2 means that each call is announced and
    // 1 that only the change is. In the rows with 1 the value must differ from the one a new
    // controller holds, or the count would stay at 0.
    const struct
    {
        const char* name;
        // Signals without arguments all have this type, which lets one table hold them.
        void (Tray::*signal)();
        Setter set;
        int afterTwoCalls;
    } setters[] = {
        {"setState", &Tray::stateChanged, [](Tray& t) { t.setState(Tray::Running); }, 2},
        {"setRealIP", &Tray::realIPChanged, [](Tray& t) { t.setRealIP("192.0.2.4", 5901); }, 2},
        {"setBeaconInfo", &Tray::beaconChanged,
         [](Tray& t) { t.setBeaconInfo("desk", "pc", false); }, 2},
        {"setAdvShow", &Tray::advShowChanged, [](Tray& t) { t.setAdvShow(false); }, 2},
        {"setClients", &Tray::clientsChanged, [](Tray& t) { t.setClients(0); }, 2},
        {"setMenuShow", &Tray::menuShowChanged, [](Tray& t) { t.setMenuShow(true); }, 1},
        {"setDebugShow", &Tray::debugShowChanged, [](Tray& t) { t.setDebugShow(true); }, 1},
        {"setHasAmbrel", &Tray::hasAmbrelChanged, [](Tray& t) { t.setHasAmbrel(true); }, 1},
        {"setHasWarmth", &Tray::hasWarmthChanged, [](Tray& t) { t.setHasWarmth(true); }, 1},
        {"setBacklight", &Tray::backlightChanged, [](Tray& t) { t.setBacklight(70); }, 1},
        {"setWarmth", &Tray::warmthChanged, [](Tray& t) { t.setWarmth(30); }, 1},
        {"setResEnable", &Tray::resEnableChanged, [](Tray& t) { t.setResEnable(false); }, 1},
        {"setPreset", &Tray::presetChanged, [](Tray& t) { t.setPreset(4); }, 1},
        {"setRememberIconPos", &Tray::rememberIconPosChanged,
         [](Tray& t) { t.setRememberIconPos(true); }, 1},
        {"setSetupPhase", &Tray::setupPhaseChanged,
         [](Tray& t) { t.setSetupPhase(Tray::PhaseCap); }, 1},
        {"setSetupRequirements", &Tray::setupRequirementsChanged,
         [](Tray& t) { t.setSetupRequirements(2); }, 1},
        {"setUsbState", &Tray::usbStateChanged, [](Tray& t) { t.setUsbState(2, 0, false, ""); }, 1},
    };
    const LogCapture quiet;
    for (const auto& s : setters) {
        SCOPED_TRACE(s.name);
        build();
        // Counting begins after build(), so signals emitted while the controller is put together
        // are left out.
        SignalCount changes(*tray, s.signal);
        s.set(*tray);
        s.set(*tray);
        EXPECT_EQ(changes.count, s.afterTwoCalls);
    }
}

TEST_F(TrayStateTest, PanelLevelsAreClampedToZeroToHundred)
{
    // One value beyond each end, both ends themselves, and one in between that must pass
    // unchanged.
    const struct
    {
        int given;
        int stored;
    } levels[] = {{-5, 0}, {250, 100}, {0, 0}, {100, 100}, {40, 40}};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.given);
        tray->setBacklight(level.given);
        tray->setWarmth(level.given);
        EXPECT_EQ(tray->backlight(), level.stored);
        EXPECT_EQ(tray->warmth(), level.stored);
    }
}

// Separates the level the tray shows from the request it sends: the first is kept in every state,
// the second depends on the state and, for warmth, on the control.
TEST_F(TrayStateTest, TheUsersLevelsReachTheServerOnlyWhileItRunsAndWarmthOnlyWithAControl)
{
    const struct
    {
        const char* name;
        Tray::ServerState state;
        bool warmthControl;
        // A list rather than a single value, so that a request sent twice and one not sent at all
        // both show.
        std::vector<int> backlightSent;
        std::vector<int> warmthSent;
    } cases[] = {
        {"running with a warmth control", Tray::Running, true, {250}, {40}},
        {"running without a warmth control", Tray::Running, false, {250}, {}},
        {"waiting", Tray::WaitingPermission, true, {}, {}},
        {"starting", Tray::Starting, true, {}, {}},
        {"stopped", Tray::Stopped, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        tray->setState(c.state);
        tray->setHasWarmth(c.warmthControl);
        std::vector<int> backlightSent;
        std::vector<int> warmthSent;
        QObject::connect(tray.get(), &Tray::reqBacklight, [&](int v) { backlightSent.push_back(v); });
        QObject::connect(tray.get(), &Tray::reqWarmth, [&](int v) { warmthSent.push_back(v); });
        // Out of range on purpose, so the value sent, 250, can be told from the value stored, 100.
        tray->sendBacklight(250);
        tray->sendWarmth(40);
        // The server clamps what it is sent; the tray sends what the slider gave.
        EXPECT_EQ(backlightSent, c.backlightSent);
        EXPECT_EQ(warmthSent, c.warmthSent);
        // Checked in every row: the tray keeps the user's level even when nothing was sent, as in
        // the stopped state.
        EXPECT_EQ(tray->backlight(), 100);
        EXPECT_EQ(tray->warmth(), 40);
    }
}

TEST_F(TrayStateTest, TheUsbStateIsAnnouncedWhenAnyOfItsFourPartsChanges)
{
    SignalCount changes(*tray, &Tray::usbStateChanged);
    SignalCount installing(*tray, &Tray::usbInstallingChanged);
    // The last column is the total so far, not the number for that row. The first row matches the
    // state a new controller has and gives 0, and repeated rows leave the total as it was. The
    // rows after "driver missing" change one part at a time, until 8, 0 changes stage and fault
    // together and still adds only one, from 4 to 5.
    const struct
    {
        int stage;
        int fault;
        bool remediable;
        const char* message;
        int announced;
    } states[] = {
        {0, 0, false, "", 0},
        {9, 2, true, "driver missing", 1},
        {9, 2, true, "driver missing", 1},
        {9, 2, true, "driver gone", 2},
        {9, 2, false, "driver gone", 3},
        {9, 3, false, "driver gone", 4},
        {8, 0, false, "driver gone", 5},
        {8, 0, false, "driver gone", 5},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.announced);
        tray->setUsbState(s.stage, s.fault, s.remediable, QString::fromUtf8(s.message));
        EXPECT_EQ(changes.count, s.announced);
        EXPECT_EQ(tray->usbStage(), s.stage);
        EXPECT_EQ(tray->usbFault(), s.fault);
        EXPECT_EQ(tray->usbRemediable(), s.remediable);
        EXPECT_EQ(tray->usbMessage(), QString::fromUtf8(s.message));
    }
    // No install ran, so a fault of 0 has none to end.
    EXPECT_EQ(installing.count, 0);
    EXPECT_FALSE(tray->usbInstalling());
    EXPECT_FALSE(tray->usbInstallSucceeded());
}

TEST_F(TrayStateTest, RequestSlotsOnlyAsk)
{
    // Pairs each slot the user can trigger with the one signal it should emit.
    const struct
    {
        void (Tray::*slot)();
        void (Tray::*signal)();
    } requests[] = {
        {&Tray::startServer, &Tray::reqStart},
        {&Tray::stopServer, &Tray::reqStop},
        {&Tray::restartServer, &Tray::reqRestart},
        {&Tray::quit, &Tray::reqQuit},
    };
    for (const auto& r : requests) {
        build();
        SignalCount asked(*tray, r.signal);
        // Watches for a state change as a side effect. The controller must wait for the server's
        // answer and not assume that the request succeeded.
        SignalCount others(*tray, &Tray::stateChanged);
        (tray.get()->*r.slot)();
        EXPECT_EQ(asked.count, 1);
        EXPECT_EQ(others.count, 0);
        // The state a newly built controller has, since nothing in the row sets another.
        EXPECT_EQ(tray->state(), Tray::WaitingPermission);
    }
}

} // namespace
} // namespace Vonari
