/*
 * Checks how the simulated desktop rearranges itself when a lid shuts or opens and when monitors
 * come and go. lidPanel and lidMonitor build the displays, and lidPlaces condenses the current
 * state into tuples that a test compares as a whole after a change. Every test resets the machine
 * first, because the expected lists name all displays present.
 */
#include <sim/Lid.h>
#include <sim/Machine.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

// The lid and hot-plugged monitors: which displays stay on the desktop, and where.

namespace Vonari {
namespace {

sim::Display lidPanel()
{
    sim::Display display;
    display.deviceName = u"\\\\.\\DISPLAY1";
    display.outputTechnology = 11; // embedded DisplayPort
    display.primary = true;
    display.width = 1920;
    display.height = 1200;
    return display;
}

sim::Display lidMonitor(const char16_t* name, DWORD width)
{
    sim::Display display;
    display.deviceName = name;
    display.width = width;
    display.height = 1440;
    display.targetId = width; // distinct per monitor
    display.sourceId = width;
    return display;
}

using Place = std::tuple<std::u16string, bool, bool, LONG, LONG>;

// Detached displays are listed too, so one comparison catches a change in attachment, role or
// position.
std::vector<Place> lidPlaces()
{
    std::vector<Place> places;
    for (const sim::Display& d : sim::displays())
        places.emplace_back(d.deviceName, d.attached, d.primary, d.x, d.y);
    return places;
}

TEST(SimLid, APanelStaysUnlessTheLidTakesIt)
{
    sim::reset();
    sim::addDisplay(lidPanel());
    const auto open = lidPlaces();
    EXPECT_FALSE(sim::lidShut());
    // With false only the lid's state changes and the panel stays on the desktop; with true the
    // panel is detached.
    sim::shutLid(false);
    EXPECT_TRUE(sim::lidShut());
    EXPECT_EQ(lidPlaces(), open);
    sim::openLid();
    EXPECT_FALSE(sim::lidShut());
    EXPECT_EQ(lidPlaces(), open);

    sim::shutLid(true);
    EXPECT_EQ(lidPlaces(), (std::vector<Place>{{u"\\\\.\\DISPLAY1", false, false, 0, 0}}));
    sim::openLid();
    EXPECT_EQ(lidPlaces(), open);

    sim::shutLid(true);
    sim::reset();
    EXPECT_FALSE(sim::lidShut());
}

TEST(SimLid, ThePrimaryPassesOnAndThePanelComesBackBeside)
{
    sim::reset();
    sim::addDisplay(lidPanel());
    // The monitor lands at the right edge of the 1920 wide panel, so at x 1920.
    sim::plugInDisplay(lidMonitor(u"\\\\.\\DISPLAY2", 2560));
    EXPECT_EQ(lidPlaces(), (std::vector<Place>{{u"\\\\.\\DISPLAY1", true, true, 0, 0},
                                              {u"\\\\.\\DISPLAY2", true, false, 1920, 0}}));
    sim::shutLid(true);
    EXPECT_EQ(lidPlaces(), (std::vector<Place>{{u"\\\\.\\DISPLAY1", false, false, 0, 0},
                                              {u"\\\\.\\DISPLAY2", true, true, 0, 0}}));
    // The monitor keeps the primary role and the origin, and the panel returns at its right edge,
    // x 2560.
    sim::openLid();
    EXPECT_EQ(lidPlaces(), (std::vector<Place>{{u"\\\\.\\DISPLAY1", true, false, 2560, 0},
                                              {u"\\\\.\\DISPLAY2", true, true, 0, 0}}));
    // Unplugging the primary hands the role on.
    sim::unplugDisplay(u"\\\\.\\DISPLAY2");
    EXPECT_EQ(lidPlaces(), (std::vector<Place>{{u"\\\\.\\DISPLAY1", true, true, 0, 0}}));
    // The display is gone by now, and unplugging an unknown name throws.
    EXPECT_THROW(sim::unplugDisplay(u"\\\\.\\DISPLAY2"), std::invalid_argument);
}

TEST(SimLid, AMonitorPluggedIntoAnEmptyDesktopIsPrimary)
{
    sim::reset();
    sim::plugInDisplay(lidMonitor(u"\\\\.\\DISPLAY5", 2560));
    EXPECT_EQ(lidPlaces(), (std::vector<Place>{{u"\\\\.\\DISPLAY5", true, true, 0, 0}}));
}

} // namespace
} // namespace Vonari
