/*
 * Makes the capture object the settings call for and logs which one it is; a test pattern wins
 * over the screen whatever backend is set.
 */
#include "windows/CapturePlugin.h"

#include "base/Log.h"
#include "core/TestPatternCapture.h"
#include "windows/WinCapture.h"

namespace Vonari {

std::unique_ptr<SysCapture> createCapturePlugin(const CaptureSettings& settings,
                                                const SharedCaptureTarget& target, Clock& clock)
{
    if (settings.testPattern) {
        logOutput("loaded test pattern: %dx%d", settings.testPatternWidth,
                  settings.testPatternHeight);
        return std::make_unique<TestPatternCapture>(settings.testPatternWidth,
                                                    settings.testPatternHeight, clock);
    }
    logOutput("loaded plugin: VoWinCapture");
    // captureBackend plays no part in this choice; the settings go to WinCapture whole.
    return std::make_unique<WinCapture>(settings, target, clock);
}

} // namespace Vonari
