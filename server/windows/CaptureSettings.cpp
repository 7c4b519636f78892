/*
 * Copies the capture-related options out of the server's full set into a record of their own.
 */
#include "windows/CaptureSettings.h"

#include "base/ServerOptions.h"

namespace Vonari {

CaptureSettings CaptureSettings::from(const ServerOptions& options)
{
    // Designated initialisers have to follow the order of declaration, and a field left out here
    // would silently keep its default whatever the option says.
    return {
        .testPattern = options.testPattern,
        .testPatternWidth = options.testPatternWidth,
        .testPatternHeight = options.testPatternHeight,
        .captureBackend = options.captureBackend,
        .hardwareDirtyRects = options.hardwareDirtyRects,
        .hideCursorInCapture = options.hideCursorInCapture,
        .virtualCursor = options.virtualCursor,
        .virtualCursorSize = options.virtualCursorSize,
        .virtualCursorBorder = options.virtualCursorBorder,
        .cursorPipeline = options.cursorPipeline,
        .resizeWidth = options.resizeWidth,
        .resizeHeight = options.resizeHeight,
    };
}

} // namespace Vonari
