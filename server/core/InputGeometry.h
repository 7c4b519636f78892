#pragma once

#include "core/SysCapture.h"

#include <cstdint>

namespace Vonari {

// Where the captured display is, which pointer positions are mapped onto. As given while no
// display is captured.
struct InputGeometry
{
    double scale = 1.0;
    CaptureSize desktop; // the captured display's own size
    // The client's framebuffer size when forced, in force when both sides are positive.
    CaptureSize output;
    // The captured display on the virtual desktop, right and bottom exclusive.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The captured display's part of the geometry: no forced output size.
InputGeometry inputGeometry(const SysCapture& capture);

} // namespace Vonari
