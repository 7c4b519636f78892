#pragma once

// The desktop scale of a display, read and set through the scale records of the display
// configuration, which count in steps relative to the step Windows recommends for it.

#include "windows/DisplayPath.h"

#include <array>

namespace Vonari {

// The percentages Windows scales a desktop by, in order; there is no 275 and no 325.
inline constexpr std::array<int, 12> kScaleSteps = {100, 125, 150, 175, 200, 225,
                                                    250, 300, 350, 400, 450, 500};

// The scale of the desktop that carries the display, in percent; 0 when it cannot be read.
int getDisplayScale(const DisplayPath& display);
// Sets one of kScaleSteps, or the nearest the desktop allows (with a line saying so); false
// for another percentage, without a word, and when the scale cannot be read or set.
bool setDisplayScale(const DisplayPath& display, int percent);

} // namespace Vonari
