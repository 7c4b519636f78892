#include "encoders/JPGEncoder.h"

#include "base/IBuffer.h"
#include "base/ServerOptions.h"
#include "encoders/JpegPixels.h"

#include <algorithm>
#include <cstdio>

namespace Vonari {

namespace {

// Below this many pixels a rectangle is coded at quality 90 or more and never subsampled:
// small rectangles are mostly text and edges, where JPEG's losses show most.
constexpr int64_t kSmallRectPixels = 4096;
constexpr int32_t kSmallRectQuality = 90;

struct ChromaSampling
{
    bool subsample;
    bool vertical;
};

ChromaSampling chromaSampling(int64_t pixels, int32_t quality)
{
    const ServerOptions& o = options();
    const int32_t threshold = o.chromaThreshold;
    const bool keepChroma = pixels < kSmallRectPixels || o.grayMode || threshold < 0
                         || (threshold > 0 && quality >= threshold);
    if (keepChroma)
        return {false, false};
    return {true, o.chroma420};
}

// Grey mode over all three channels, or a client that shows the red channel alone.
bool wantsGrey(const PixelFormat& clientFormat)
{
    const ServerOptions& o = options();
    const bool allChannels = o.grayRed == o.grayGreen && o.grayGreen == o.grayBlue;
    return (o.grayMode && allChannels) || isGreyFormat(clientFormat);
}

bool insideFrame(const Rect& rect, const Image& frame)
{
    return rect.left >= 0 && rect.top >= 0 && rect.right <= frame.width
        && rect.bottom <= frame.height;
}

} // namespace

JPGEncoder::JPGEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared,
                       int32_t quality)
    : Encoder(writer, clientFormat, shared)
    , compressor(std::make_unique<JpegCompressor>())
    , quality(quality)
{
    compressor->setQuality(quality);
}

JPGEncoder::~JPGEncoder() = default;

void JPGEncoder::setQuality(int32_t q)
{
    quality = std::clamp(q, int32_t(1), int32_t(100));
    compressor->setQuality(quality);
}

bool JPGEncoder::encode(const Rect& rect, const Image* frame)
{
    if (frame == nullptr || rect.isEmpty() || frame->isEmpty() || !insideFrame(rect, *frame))
        return false;
    const uint8_t bpp = frame->format.bpp;
    if (bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    if (!compressRect(rect, *frame)) {
        std::fprintf(stderr, "JPEG compression failed for rectangle %d,%d %dx%d\n",
                     int(rect.left), int(rect.top), int(rect.width()), int(rect.height()));
        return false;
    }
    if (options().productProtocol)
        writer->put(uint32_t(compressor->size()));
    writer->writeRawData(reinterpret_cast<const char*>(compressor->data()),
                         int(compressor->size()));
    return true;
}

bool JPGEncoder::compressRect(const Rect& rect, const Image& frame)
{
    const int32_t width = rect.width();
    const int32_t height = rect.height();
    const int64_t pixels = rect.area();
    compressor->setQuality(pixels < kSmallRectPixels ? std::max(quality, kSmallRectQuality)
                                                     : quality);

    const JpegSource source = classifyJpegSource(frame.format);
    if (wantsGrey(clientFormat) && options().productProtocol) {
        if (source == JpegSource::Converted)
            warnNoFastPath(JpegEngine::Jpg, "jpg grey", frame.format);
        uint8_t* grey = jpegScratch(size_t(pixels));
        greyFromPixels(frame, rect, grey);
        return compressor->compressGrey(grey, width, height, width);
    }
    if (source != JpegSource::Converted) {
        const ChromaSampling sampling = chromaSampling(pixels, compressor->currentQuality());
        const uint8_t* first = frame.data() + size_t(rect.top) * frame.stride()
                             + size_t(rect.left) * 4;
        return compressor->compress32(first, width, height, int32_t(frame.stride()),
                                      source == JpegSource::Bgrx, sampling.subsample,
                                      sampling.vertical);
    }
    warnNoFastPath(JpegEngine::Jpg, "jpg rgb", frame.format);
    uint8_t* rgb = jpegScratch(size_t(pixels) * 3);
    rgbFromPixels(frame, rect, rgb);
    return compressor->compressRgb(rgb, width, height, width * 3);
}

} // namespace Vonari
