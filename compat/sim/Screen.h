#pragma once

// The screen as GDI reads it (<wingdiobjects.h>), as tests set it up. GetDC(NULL) hands out the
// screen's DC, whose pixels are the desktop images of the attached displays (<sim/Dxgi.h>) at
// their places on the virtual desktop, in the desktop's orientation, black where no display
// is. BitBlt and StretchBlt copy out of it into the 32-bit DIB section of a memory DC with
// SRCCOPY, clipped to the section: the stored bytes as they are (an RGBA desktop with red and
// blue swapped, a desktop of 16-bit floats as black). BitBlt, and StretchBlt at equal sizes,
// copy exactly; StretchBlt takes the nearest pixel in every mode but HALFTONE, which averages
// the area each pixel covers (not Windows' own filter: its geometry and borders are what the
// model keeps). DeleteObject fills a DIB section's rows with 0xDEADBEEF before it frees them,
// so that a read through a pointer kept past the deletion shows in the pixels as well as under
// the address sanitizer. After resetScreen a copy takes no time on the machine's clock.
//
// Can be made to fail (sim::failNext): BitBlt and StretchBlt, as every copy fails while the
// secure desktop shows (sim::failEvery).

#include <minwindef.h>

namespace sim {

// Every copy out of the screen takes this long on the machine's clock.
void setScreenBlitTime(DWORD milliseconds);

void resetScreen();

} // namespace sim
