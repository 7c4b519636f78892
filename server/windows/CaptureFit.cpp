#include "windows/CaptureFit.h"

#include <algorithm>

namespace Vonari {

namespace {

// A source at most this many pixels larger each way is cut to its middle rather than scaled.
constexpr int32_t kCropMargin = 32;
// Positions along an axis in 16.16 fixed point.
constexpr int32_t kOne = 65536;

// The scaled side: rounded half up, kept at least 1 and at most the output's side.
int32_t scaledSide(double scale, int32_t side, int32_t limit)
{
    return std::clamp(int32_t(scale * side + 0.5), 1, limit);
}

// Where the centre of source pixel v falls among the content's pixels, floored.
int32_t placeOnAxis(int32_t v, int32_t sourceStart, int32_t span, int32_t contentStart,
                    int32_t contentLength)
{
    const int64_t numerator = (2 * (int64_t(v) - sourceStart) + 1) * contentLength;
    const int64_t denominator = 2 * int64_t(span);
    const int64_t floored = numerator >= 0 ? numerator / denominator
                                           : -((-numerator + denominator - 1) / denominator);
    return contentStart + int32_t(floored);
}

} // namespace

CaptureFit::CaptureFit(int32_t srcWidth, int32_t srcHeight, int32_t outWidth, int32_t outHeight)
    : dstWidth(outWidth), dstHeight(outHeight)
{
    if (srcWidth <= 0 || srcHeight <= 0 || outWidth <= 0 || outHeight <= 0)
        return;
    const bool equal = srcWidth == outWidth && srcHeight == outHeight;
    const bool doubledSize = outWidth == 2 * srcWidth && outHeight == 2 * srcHeight;
    const bool crop = srcWidth >= outWidth && srcHeight >= outHeight
        && srcWidth - outWidth <= kCropMargin && srcHeight - outHeight <= kCropMargin;
    contentWidth = outWidth;
    contentHeight = outHeight;
    if (equal || crop) {
        srcX = (srcWidth - outWidth) / 2;
        srcY = (srcHeight - outHeight) / 2;
        srcSpanWidth = outWidth;
        srcSpanHeight = outHeight;
        return;
    }
    srcSpanWidth = srcWidth;
    srcSpanHeight = srcHeight;
    if (doubledSize)
        return;
    const double scale =
        std::min(double(outHeight) / double(srcHeight), double(outWidth) / double(srcWidth));
    contentWidth = scaledSide(scale, srcWidth, outWidth);
    contentHeight = scaledSide(scale, srcHeight, outHeight);
    contentX = (outWidth - contentWidth) / 2;
    contentY = (outHeight - contentHeight) / 2;
    bilinear = contentWidth > srcWidth || contentHeight > srcHeight;
}

std::vector<AreaTaps> CaptureFit::coverage(int32_t srcN, int32_t dstN)
{
    std::vector<AreaTaps> taps(size_t(std::max(dstN, 0)));
    if (srcN <= 0)
        return {};
    for (int32_t i = 0; i < dstN; ++i) {
        AreaTaps& record = taps[size_t(i)];
        const int32_t start = i * srcN;
        const int32_t end = (i + 1) * srcN;
        record.first = start / dstN;
        // The output pixel spans [s, e) in source pixels from first, in 16.16.
        const int32_t s = ((start % dstN) * kOne) / dstN;
        int32_t e = ((end / dstN - record.first) * kOne) + ((end % dstN) * kOne) / dstN;
        if (e <= s)
            e = s + 1;
        int32_t count = std::min((e - 1) / kOne + 1, AreaTaps::kMaxCount);
        if (record.first + count > srcN)
            count = srcN - record.first;
        count = std::max(count, 1);
        record.count = count;
        e = std::min(e, count * kOne);
        const int32_t step = e - s;
        int32_t sum = 0;
        for (int32_t p = 0; p < count; ++p) {
            const int32_t overlap =
                std::max(0, std::min(e, (p + 1) * kOne) - std::max(s, p * kOne));
            record.weights[p] = overlap * 256 / step;
            sum += record.weights[p];
        }
        // Truncation loses less than one 256th a tap; it goes back to the first taps.
        for (int32_t p = 0; sum < 256; p = (p + 1) % count, ++sum)
            ++record.weights[p];
    }
    return taps;
}

std::array<int32_t, 2> CaptureFit::outputPixel(int32_t x, int32_t y) const
{
    if (srcSpanWidth <= 0 || srcSpanHeight <= 0)
        return {-1, -1};
    return {placeOnAxis(x, srcX, srcSpanWidth, contentX, contentWidth),
            placeOnAxis(y, srcY, srcSpanHeight, contentY, contentHeight)};
}

} // namespace Vonari
