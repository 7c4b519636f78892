/*
 * Defaults for the optional parts of a capture plug-in: no waiting for frames, no moves, a full
 * copy in place of a partial one, and an output scale derived from the forced size.
 */
#include "core/SysCapture.h"

#include <algorithm>

namespace Vonari {

void SysCapture::setFrameInterval(int64_t)
{
}

bool SysCapture::copyStale(const Region&, Image& image)
{
    return copyFrame(image);
}

bool SysCapture::canWaitForFrame() const
{
    return false;
}

bool SysCapture::waitForFrame(int32_t)
{
    return false;
}

MoveList SysCapture::moves()
{
    return {};
}

double SysCapture::displayScale() const
{
    return 1.0;
}

double SysCapture::outputScale() const
{
    if (forcedOutput.width <= 0 || forcedOutput.height <= 0)
        return 1.0;
    const CaptureSize native = nativeSize();
    if (native.width <= 0 || native.height <= 0)
        return 1.0;
    // The smaller ratio lets the whole frame fit: 3840x2160 forced to 1920x1200 gives min(0.5,
    // 0.556) = 0.5.
    return std::min(double(forcedOutput.width) / native.width,
                    double(forcedOutput.height) / native.height);
}

} // namespace Vonari
