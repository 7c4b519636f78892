/*
 * Works out how a display is drawn into a target: one to one, cropped to its centre when it is at
 * most kGdiCropMargin larger each way, or shrunk between centred bars. Sizes that are not
 * positive, an exact doubling and other enlargements give back a default GdiFit.
 */
#include "windows/GdiFit.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace Vonari {
namespace {

// The most a display may exceed the target by, each way, to be cropped rather than scaled.
constexpr int32_t kGdiCropMargin = 32;

// The scaled side, rounded half up and kept within 1 and the target's side.
int32_t gdiScaledSide(double scale, int32_t display, int32_t target)
{
    // The lower bound keeps a very thin display from rounding to 0.
    const double rounded = std::floor(scale * display + 0.5);
    return int32_t(std::clamp(rounded, 1.0, double(target)));
}

} // namespace

GdiFit computeFit(int32_t targetWidth, int32_t targetHeight, int32_t displayWidth,
                  int32_t displayHeight)
{
    GdiFit fit;
    if (targetWidth <= 0 || targetHeight <= 0 || displayWidth <= 0 || displayHeight <= 0)
        return fit;
    const GdiFit whole{true, 0, 0, displayWidth, displayHeight, 0, 0, targetWidth, targetHeight,
                       COLORONCOLOR};
    if (targetWidth == displayWidth && targetHeight == displayHeight)
        return whole;
    if (int64_t(targetWidth) == 2 * int64_t(displayWidth) &&
        int64_t(targetHeight) == 2 * int64_t(displayHeight))
        return fit;
    if (displayWidth < targetWidth || displayHeight < targetHeight ||
        displayWidth - targetWidth > kGdiCropMargin || displayHeight - targetHeight > kGdiCropMargin) {
        // The smaller ratio fits both sides: 1920x1200 into 1920x1080 gives 0.9, so 1728x1080 with
        // 96 columns free on the left.
        const double scale = std::min(double(targetHeight) / displayHeight,
                                      double(targetWidth) / displayWidth);
        if (scale <= 0)
            return fit;
        const int32_t width = gdiScaledSide(scale, displayWidth, targetWidth);
        const int32_t height = gdiScaledSide(scale, displayHeight, targetHeight);
        if (width > displayWidth || height > displayHeight)
            return fit;
        return {true,  0,      0, displayWidth, displayHeight, (targetWidth - width) / 2,
                (targetHeight - height) / 2, width, height, HALFTONE};
    }
    fit = whole;
    // Here the display is 0 to 32 larger each way: 1366 into 1360 starts at column 3, and whole's
    // COLORONCOLOR stays, as nothing is stretched.
    fit.sourceX = std::max((displayWidth - targetWidth) / 2, 0);
    fit.sourceY = std::max((displayHeight - targetHeight) / 2, 0);
    fit.sourceWidth = targetWidth;
    fit.sourceHeight = targetHeight;
    return fit;
}

} // namespace Vonari
