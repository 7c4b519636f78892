/*
 * Fits a four-byte-per-pixel frame into an output image by the geometry CaptureFit works out. A
 * plain copy or an exact doubling is tried first and returns early; otherwise the bars are cleared
 * and the content is scaled, bilinearly or by area averaging. The averaging reads coverage tables
 * that are kept between frames and rebuilt when the sizes change, so calls on one object must not
 * overlap.
 */
#include "windows/FrameFit.h"

#include "windows/CaptureFit.h"

#include <cstring>

namespace Vonari {

namespace {

constexpr size_t kPixelBytes = 4;
// The fourth byte of a BGRX pixel is padding; inside the content every way of fitting writes it
// 255, as the averaging and the bilinear kernels and the GPU reducer do, so that the paths give
// the same bytes whatever the source left there.
constexpr uint32_t kPadding = 0xFF000000;

// Goes through memcpy because the bytes need not be aligned for a 32-bit read. On a little-endian
// machine the bytes 10 20 30 00 become 10 20 30 FF.
uint32_t opaquePixel(const uint8_t* from)
{
    uint32_t pixel = 0;
    std::memcpy(&pixel, from, kPixelBytes);
    return pixel | kPadding;
}

// The strides are separate because the source may be a cropped part of a wider frame.
void copyRows(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride,
              int32_t width, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* source = from + size_t(y) * fromStride;
        uint8_t* row = to + size_t(y) * toStride;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = opaquePixel(source + size_t(x) * kPixelBytes);
            std::memcpy(row + size_t(x) * kPixelBytes, &pixel, kPixelBytes);
        }
    }
}

// Each source row becomes two output rows of every pixel twice.
void doubleRows(const uint8_t* source, int32_t srcWidth, int32_t srcHeight, uint8_t* out,
                size_t outStride)
{
    for (int32_t y = 0; y < srcHeight; ++y) {
        const uint8_t* from = source + size_t(y) * size_t(srcWidth) * kPixelBytes;
        // Source row 3 fills output rows 6 and 7, and its pixel 5 fills columns 10 and 11. The
        // output must therefore hold twice the source's width and height.
        uint8_t* upper = out + size_t(2 * y) * outStride;
        for (int32_t x = 0; x < srcWidth; ++x) {
            const uint32_t pixel = opaquePixel(from + size_t(x) * kPixelBytes);
            std::memcpy(upper + size_t(2 * x) * kPixelBytes, &pixel, kPixelBytes);
            std::memcpy(upper + size_t(2 * x + 1) * kPixelBytes, &pixel, kPixelBytes);
        }
        // The upper row has to be complete by now, since the lower one is its copy, whole stride
        // included.
        std::memcpy(upper + outStride, upper, outStride);
    }
}

// Everything outside the content, alpha included.
void clearBars(const CaptureFit& fit, uint8_t* out, size_t stride)
{
    // In bytes: content 100 pixels wide at x 10 in a stride of 480 spans bytes 40 to 440, leaving
    // 40 to clear on each side. A bar of no size clears nothing.
    const size_t left = size_t(fit.contentX) * kPixelBytes;
    const size_t contentEnd = left + size_t(fit.contentWidth) * kPixelBytes;
    const int32_t contentBottom = fit.contentY + fit.contentHeight;
    std::memset(out, 0, size_t(fit.contentY) * stride);
    std::memset(out + size_t(contentBottom) * stride, 0,
                size_t(fit.dstHeight - contentBottom) * stride);
    for (int32_t y = fit.contentY; y < contentBottom; ++y) {
        uint8_t* row = out + size_t(y) * stride;
        std::memset(row, 0, left);
        std::memset(row + contentEnd, 0, stride - contentEnd);
    }
}

} // namespace

void FrameFit::fit(const uint8_t* source, int32_t srcWidth, int32_t srcHeight, Image& output)
{
    const CaptureFit fit(srcWidth, srcHeight, output.width, output.height);
    // Such an output is left untouched, as the code below writes four bytes for each pixel.
    if (output.isEmpty() || output.bytesPerPixel() != int32_t(kPixelBytes))
        return;
    uint8_t* out = output.data();
    const size_t stride = output.stride();
    const size_t srcStride = size_t(srcWidth) * kPixelBytes;
    // Nothing to show: the output is zeroed so that it does not keep an earlier picture.
    if (source == nullptr || fit.contentWidth <= 0 || fit.contentHeight <= 0) {
        std::memset(out, 0, output.byteCount());
        return;
    }
    if (fit.copied()) {
        // Start of the cropped part: with a source 100 pixels wide, srcY 2 and srcX 8 give 2 * 400
        // + 32 = 832 bytes.
        const uint8_t* origin =
            source + size_t(fit.srcY) * srcStride + size_t(fit.srcX) * kPixelBytes;
        copyRows(origin, srcStride, out, stride, fit.dstWidth, fit.dstHeight);
        return;
    }
    if (fit.doubled()) {
        doubleRows(source, srcWidth, srcHeight, out, stride);
        return;
    }
    // The copy and the doubling above skip this step, so they rely on a fit without bars.
    clearBars(fit, out, stride);
    uint8_t* content = out + size_t(fit.contentY) * stride + size_t(fit.contentX) * kPixelBytes;
    if (fit.bilinear) {
        scaleBilinearBGRA(source, srcWidth, srcHeight, srcStride, content, fit.contentWidth,
                          fit.contentHeight, stride);
        return;
    }
    // Must come before the table pointers are taken, since a rebuild replaces both tables.
    ensureTaps(srcWidth, srcHeight, fit.contentWidth, fit.contentHeight);
    downscaleAreaBGRA(source, srcStride, content, stride, tapsX_.data(), fit.contentWidth,
                      tapsY_.data(), fit.contentHeight);
}

void FrameFit::ensureTaps(int32_t srcWidth, int32_t srcHeight, int32_t contentWidth,
                          int32_t contentHeight)
{
    const std::array<int32_t, 4> geometry{srcWidth, srcHeight, contentWidth, contentHeight};
    // All four sizes count: a new source size changes the coverage even when the content size
    // stays the same.
    if (geometry == tapsFor_)
        return;
    tapsX_ = CaptureFit::coverage(srcWidth, contentWidth);
    tapsY_ = CaptureFit::coverage(srcHeight, contentHeight);
    tapsFor_ = geometry;
    ++tableBuilds_;
}

} // namespace Vonari
