#include "windows/CapturePlugin.h"

#include "base/Log.h"
#include "core/TestPatternCapture.h"

namespace Vonari {

std::unique_ptr<SysCapture> createCapturePlugin(const CaptureSettings& settings)
{
    if (settings.testPattern) {
        logOutput("loaded test pattern: %dx%d", settings.testPatternWidth,
                  settings.testPatternHeight);
        return std::make_unique<TestPatternCapture>(settings.testPatternWidth,
                                                    settings.testPatternHeight);
    }
    logError("no screen capture in this build: serve the test pattern (-T) instead");
    return nullptr;
}

} // namespace Vonari
