#pragma once

// The display configuration of <winuser.h> over the machine's one list of displays
// (<sim/Displays.h>): each display is a target with a source of its own, whose path is active
// while the display is attached; the source mode is the display's position and size, the target
// and desktop-image modes follow it, and active paths whose sources sit at one position form a
// clone group. Changes made through SetDisplayConfig and DisplayConfigSetDeviceInfo are changes
// of those displays, so the display devices and monitors follow them.
//
// What SetDisplayConfig models of Windows' rules:
// - exactly one of SDC_APPLY and SDC_VALIDATE, and exactly one way of giving the configuration:
//   SDC_USE_SUPPLIED_DISPLAY_CONFIG (paths, with modes or without) or SDC_TOPOLOGY_SUPPLIED
//   (paths and no modes); SDC_ALLOW_CHANGES only with the first, SDC_ALLOW_PATH_ORDER_CHANGES
//   only with the second; an array missing its elements, or elements without an array, is
//   ERROR_INVALID_PARAMETER, and so is SDC_TOPOLOGY_SUPPLIED without paths;
// - supplied paths name known targets with their own sources, each target once; the modes they
//   name exist, are of the right kind and belong to the path; a desktop image is as large as
//   its source mode; a path without a source mode needs SDC_ALLOW_CHANGES;
// - a source mode's size is one that every display of its clone group lists (<sim/Displays.h>);
// - paths without modes are laid out as Windows lays them out: the paths of one clone group
//   (virtual-mode-aware) or of one source share one source mode, of the first preferred mode of
//   the group's paths, in order, that all of them list; the group holding the present primary display, else the first, sits at
//   (0,0) and the others follow beside it to the right; paths with modes keep their place;
// - a desktop needs a source at (0,0), which becomes the primary display; targets left out of
//   the active paths leave the desktop.
//
// The scale records (DisplayConfigGetDeviceInfo type -3, DisplayConfigSetDeviceInfo type -4,
// sent for a source on the desktop) step through 100, 125, 150, 175, 200, 225, 250, 300, 350,
// 400, 450, 500 percent, relative to a recommended step: the largest that leaves the desktop at
// least 1080 pixels high. The largest step allowed leaves it at least 1024 x 600. The current
// step is the display's DPI in percent of 96.

#include <sim/Displays.h>

#include <functional>
#include <string_view>

namespace sim {

// The next `count` QueryDisplayConfig calls each find a display arrived since the sizes were
// read, and answer ERROR_INSUFFICIENT_BUFFER.
void changeDisplaysBeforeQueries(unsigned count);

// Runs after every SetDisplayConfig that applied a configuration, outside the machine's lock,
// as another program that rearranges the desktop would (null: nothing). Until reset.
void afterDisplayConfigApplied(std::function<void()> hook);

// Changes the display of that device name as another program would; std::invalid_argument when
// there is none.
void changeDisplay(std::u16string_view deviceName, const std::function<void(Display&)>& change);

} // namespace sim
