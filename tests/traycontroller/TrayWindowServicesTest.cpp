/*
 * Exercises the controller's window flags, the guide, the geometry calls and the repeated driver
 * probe with no engine, screen or real window behind them. SignalCount objects count what the
 * controller emits, and nativeCalls() holds the helper calls in order. Both have to start fresh,
 * so counters are attached and the list is cleared before the calls under test.
 */
#include "TrayFixture.h"

#include <QObject>
#include <QRect>

#include <sim/WindowsVersion.h>
#include <winnt.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The window flags and the services that reach no window here: this program has no GUI
// application, so it has no screen and the objects it hands over are no windows.

namespace Vonari {
namespace {

using Step = std::function<void(Tray&)>;

// Building in the constructor gives each test a finished controller to start from.
class TrayWindowServicesTest : public TrayFixture
{
protected:
    TrayWindowServicesTest() { build(); }
};

// The two flags follow different rules. setAdvShow() signals on each call, so showing twice counts
// 2, while setDebugShow() signals only on a change, so showing twice counts 1.
TEST_F(TrayWindowServicesTest, AdvancedAndDebugFlagsWithoutAnEngine)
{
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        int advShow;
        int advSignals;
        bool debugShow;
        int debugSignals;
        // Compared whole and in order. In the row focused while shown, the first activateApp comes
        // from setAdvShow(true); closeMenu and the second activateApp come from focusAdv().
        std::vector<std::string> native;
    } rows[] = {
        {"Advanced shown", {[](Tray& t) { t.setAdvShow(true); }}, 1, 1, false, 0, {"activateApp"}},
        {"Advanced shown twice, signalled twice",
         {[](Tray& t) { t.setAdvShow(true); }, [](Tray& t) { t.setAdvShow(true); }},
         1, 2, false, 0, {"activateApp", "activateApp"}},
        {"Advanced hidden without a window: only the signal",
         {[](Tray& t) { t.setAdvShow(false); }}, 0, 1, false, 0, {}},
        {"Advanced focused while hidden",
         {[](Tray& t) { t.focusAdv(); }}, 1, 1, false, 0, {"activateApp"}},
        {"Advanced focused while shown: the menu closes first",
         {[](Tray& t) { t.setAdvShow(true); }, [](Tray& t) { t.focusAdv(); }},
         1, 2, false, 0, {"activateApp", "closeMenu", "activateApp"}},
        {"Debug shown", {[](Tray& t) { t.setDebugShow(true); }}, 0, 0, true, 1, {"activateApp"}},
        {"Debug shown twice: one change",
         {[](Tray& t) { t.setDebugShow(true); }, [](Tray& t) { t.setDebugShow(true); }},
         0, 0, true, 1, {"activateApp"}},
        {"Debug hidden while hidden: nothing", {[](Tray& t) { t.setDebugShow(false); }},
         0, 0, false, 0, {}},
        {"Debug shown and hidden",
         {[](Tray& t) { t.setDebugShow(true); }, [](Tray& t) { t.setDebugShow(false); }},
         0, 0, false, 2, {"activateApp"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a new controller, or flags set by the row before would carry over. The
        // counters come after it because they attach to the current object.
        build();
        nativeCalls().clear();
        SignalCount adv(*tray, &Tray::advShowChanged);
        SignalCount debug(*tray, &Tray::debugShowChanged);
        for (const Step& step : row.steps)
            step(*tray);
        EXPECT_EQ(tray->advShow(), row.advShow);
        EXPECT_EQ(adv.count, row.advSignals);
        EXPECT_EQ(tray->debugShow(), row.debugShow);
        EXPECT_EQ(debug.count, row.debugSignals);
        EXPECT_EQ(nativeCalls(), row.native);
        EXPECT_TRUE(tray->findChildren<QObject*>().isEmpty()) << "nothing built without an engine";
    }
}

// The flag is already false, so a signal here would announce a change that did not happen.
TEST_F(TrayWindowServicesTest, HidingTheGuideThatNothingShowedDoesNothing)
{
    SignalCount guide(*tray, &Tray::guideShowChanged);
    nativeCalls().clear();
    tray->hideGuide();
    EXPECT_FALSE(tray->guideShow());
    EXPECT_EQ(guide.count, 0);
    EXPECT_TRUE(nativeCalls().empty());
}

TEST_F(TrayWindowServicesTest, RoomAndPlacementWithoutAScreenOrAWindow)
{
    QObject notAWindow;
    // QRect() is the null rectangle, with width and height 0.
    EXPECT_EQ(tray->roomFor(nullptr, 8), QRect());
    EXPECT_EQ(tray->roomFor(&notAWindow, 8), QRect());
    tray->placeWindow(&notAWindow, 10, 20, 300, 200);
    tray->placeWindow(nullptr, 10, 20, 300, 200);
    // Setting an undeclared property by name on a QObject adds a dynamic one, so an empty list
    // shows that placeWindow() wrote no such property to an object that is no window.
    EXPECT_TRUE(notAWindow.dynamicPropertyNames().isEmpty());
}

TEST_F(TrayWindowServicesTest, OpeningTheMenuProbesTheDisplayDriverAgain)
{
    // Read before the machine changes, while the controller still holds the answer from its
    // construction.
    const int before = tray->displaySupport();
    // The driver is built for x64 alone.
    sim::setNativeMachine(IMAGE_FILE_MACHINE_ARM64);
    SignalCount support(*tray, &Tray::displaySupportChanged);
    SignalCount stale(*tray, &Tray::displayStaleChanged);
    nativeCalls().clear();
    tray->showMenu(nullptr);
    EXPECT_EQ(nativeCalls(), std::vector<std::string>{"showMenu"});
    // The popup reports itself open, whichever way it was opened.
    tray->setMenuShow(true);
    EXPECT_NE(tray->displaySupport(), before);
    // Opening takes two calls, showMenu() and setMenuShow(true), but the change is signalled once.
    EXPECT_EQ(support.count, 1);
    EXPECT_EQ(stale.count, 0);

    // Closing first makes the next call an opening again. The machine is still ARM64, so the
    // answer stays the same and the count stays at 1.
    tray->setMenuShow(false);
    tray->setMenuShow(true);
    EXPECT_EQ(support.count, 1) << "signalled only on a change";
}

} // namespace
} // namespace Vonari
