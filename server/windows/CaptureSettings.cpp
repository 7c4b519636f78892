#include "windows/CaptureSettings.h"

#include "base/ServerOptions.h"

namespace Vonari {

CaptureSettings CaptureSettings::from(const ServerOptions& options)
{
    return {
        .testPattern = options.testPattern,
        .testPatternWidth = options.testPatternWidth,
        .testPatternHeight = options.testPatternHeight,
        .captureBackend = options.captureBackend,
        .hardwareDirtyRects = options.hardwareDirtyRects,
    };
}

} // namespace Vonari
