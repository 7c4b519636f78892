#pragma once

// A laptop's lid and the monitors plugged into it while it runs. The lid is a state the tests
// set: shutting it takes the internal panels (embedded or internal output technology) off the
// desktop only when the test says so, as Windows does or not depending on the PC's power
// settings; opening it puts back the panels its shutting took off. Power notifications do not
// follow the lid by themselves (<sim/PowerNotifications.h>); the desktop's changes are
// broadcast (<sim/Windows.h>). A display that leaves the desktop while primary hands that role
// to the first display left on it, and the desktop moves so that this one sits at (0,0); a
// display that joins it goes to the right of those on it, primary when it is alone there.
// After the machine's reset the lid is open.

#include <sim/Displays.h>

#include <string_view>

namespace sim {

void shutLid(bool panelLeavesDesktop);
void openLid();
bool lidShut();

// Plugs a monitor in: the display joins the desktop as described above.
void plugInDisplay(Display display);
// Unplugs the monitor of that device name; std::invalid_argument when there is none.
void unplugDisplay(std::u16string_view deviceName);

void resetLid();

} // namespace sim
