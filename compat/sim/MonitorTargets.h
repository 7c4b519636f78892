#pragma once

// The display configuration's side of a hosted driver's monitors (<sim/Monitors.h>,
// <sim/DisplayConfig.h>). Once the system has asked an arriving monitor for its modes and
// committed its path, the monitor is a target on the driver's adapter, with a source of its
// own, which joins the desktop to the right of the displays there (primary when alone), as
// Windows usually extends the desktop onto a monitor that arrives. Its preferred mode is the
// size of the preferred entry of the driver's modes, and the sizes it lists are those of its
// target modes; both follow the driver's mode updates. A departing monitor takes its target
// away, off the desktop first. While the system's steps are held, monitors get no target.
//
// The knobs below model what Windows does not always do promptly or at all; each holds until the
// machine's reset.

namespace sim {

// Monitors that arrive from now on stay off the desktop until a SetDisplayConfig makes their path
// active, as Windows leaves them when its stored topology has them off.
void leaveMonitorTargetsOff();
// Monitors that arrive from now on get no target: their path never appears.
void hideMonitorTargets();
// From now on each new preferred mode of a target shows only once its preferred mode was read
// that many times; until then the reads answer the one before (for a new target, the size of
// the driver's first mode).
void lagPreferredModes(unsigned reads);
// SetDisplayConfig refuses (ERROR_GEN_FAILURE) to put a monitor's target in a clone group with
// another display.
void refuseMonitorClones();
// Targets made from now on take scale records without their scale changing.
void fixMonitorScales();

} // namespace sim
