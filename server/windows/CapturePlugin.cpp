#include "windows/CapturePlugin.h"

#include "core/TestPatternCapture.h"

#include <cstdio>

namespace Vonari {

std::unique_ptr<SysCapture> createCapturePlugin(const CaptureSettings& settings)
{
    if (settings.testPattern) {
        std::printf("loaded test pattern: %dx%d\n", settings.testPatternWidth,
                    settings.testPatternHeight);
        std::fflush(stdout);
        return std::make_unique<TestPatternCapture>(settings.testPatternWidth,
                                                    settings.testPatternHeight);
    }
    std::fputs("no screen capture in this build: serve the test pattern (-T) instead\n", stderr);
    return nullptr;
}

} // namespace Vonari
