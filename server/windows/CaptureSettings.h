#pragma once

#include "base/ServerOptions.h"

#include <cstdint>

namespace Vonari {

// The options the capture plug-in is chosen by. A record built by default holds the options'
// start values.
struct CaptureSettings
{
    bool testPattern = false; // serve a synthetic image instead of the screen
    int32_t testPatternWidth = 800;
    int32_t testPatternHeight = 600;
    CaptureBackend captureBackend = CaptureBackend::Auto;
    bool hardwareDirtyRects = true; // trust Desktop Duplication's damage rectangles
    bool hideCursorInCapture = false; // the real pointer is not drawn into frames
    bool virtualCursor = false;
    int32_t virtualCursorSize = 21;  // logical pixels
    int32_t virtualCursorBorder = 1; // logical pixels
    bool cursorPipeline = false;     // pointer shapes go to the client as messages
    int32_t resizeWidth = 0; // forced output size, in force when both are positive
    int32_t resizeHeight = 0;

    static CaptureSettings from(const ServerOptions& options);
};

} // namespace Vonari
