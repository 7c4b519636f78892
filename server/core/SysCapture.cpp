#include "core/SysCapture.h"

#include "base/ServerOptions.h"

#include <algorithm>

namespace Vonari {

void SysCapture::setFrameInterval(int64_t)
{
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
    // The forced output size is process-wide; setResize replaces it under the capture lock,
    // which the caller of this holds.
    const ServerOptions& forced = options();
    if (forced.resizeWidth <= 0 || forced.resizeHeight <= 0)
        return 1.0;
    const CaptureSize native = nativeSize();
    if (native.width <= 0 || native.height <= 0)
        return 1.0;
    return std::min(double(forced.resizeWidth) / native.width,
                    double(forced.resizeHeight) / native.height);
}

} // namespace Vonari
