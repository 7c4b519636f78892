/*
 * Turns one rectangle of a frame into a JPEG stream and sends it to the client. encode checks the
 * rectangle, settles quality and chroma sampling, lets compressArea choose how the pixels reach
 * libjpeg, then hands the result to writeStream. The stream lives in the compressor's own buffer,
 * so quality has to be set before compressArea and the stream written before the next compression.
 */
#include "encoders/JPGEncoder.h"

#include "base/IBuffer.h"
#include "base/Log.h"
#include "encoders/JpegPixels.h"

#include <algorithm>

namespace Vonari {

namespace {

struct JpegLabels
{
    const char* grey;
    const char* rgb;
};

// By JpegEngine.
constexpr JpegLabels kLabels[] = {
    {"jpg grey", "jpg rgb"},
    {"trell grey", "trell rgb"},
};

} // namespace

JPGEncoder::JPGEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared,
                       int32_t quality, const EncoderSettings& settings, bool productProtocol)
    : Encoder(writer, clientFormat, shared)
    , compressor(std::make_unique<JpegCompressor>())
    , quality(quality)
    , settings(settings)
    , productProtocol(productProtocol)
{
    compressor->setQuality(quality);
}

JPGEncoder::~JPGEncoder() = default;

void JPGEncoder::setQuality(int32_t q)
{
    quality = std::clamp(q, int32_t(1), int32_t(100));
    compressor->setQuality(quality);
}

// A 64x64 rectangle has exactly 4096 pixels and keeps the given quality; 64x63 (4032) at quality
// 60 is coded at 90, and at quality 95 stays at 95.
int32_t JPGEncoder::qualityForArea(int64_t pixels, int32_t quality)
{
    return pixels < kSmallRectPixels ? std::max(quality, kSmallRectQuality) : quality;
}

bool JPGEncoder::codesPixelSize(const PixelFormat& format)
{
    return format.bpp == 16 || format.bpp == 24 || format.bpp == 32;
}

bool JPGEncoder::encode(const Rect& rect, const Image* frame)
{
    // compressArea computes row addresses from rect without checking them, so a rectangle reaching
    // past the frame has to stop here.
    if (frame == nullptr || rect.isEmpty() || frame->isEmpty()
        || !Rect{0, 0, frame->height, frame->width}.contains(rect)
        || !codesPixelSize(frame->format))
        return false;
    const int64_t pixels = rect.area();
    // Set afresh for every rectangle, so the raise for a small one does not carry over to the
    // next.
    compressor->setQuality(qualityForArea(pixels, quality));
    // The -s rule: chroma is kept for small rectangles, in grey mode, without -s, and at or
    // above its threshold.
    const int32_t threshold = settings.chromaThreshold;
    // With threshold 80, a 100x100 rectangle at quality 75 loses chroma and at 85 keeps it. A
    // threshold of 0 subsamples at any quality.
    const bool keepChroma = pixels < kSmallRectPixels || settings.grayMode || threshold < 0
                         || (threshold > 0 && compressor->currentQuality() >= threshold);
    const ChromaSampling sampling =
        keepChroma ? ChromaSampling{} : ChromaSampling{true, settings.chroma420};
    if (!compressArea(*compressor, rect, *frame, sampling, JpegEngine::Jpg)) {
        // Nothing has reached the writer yet, so a failure leaves no partial payload behind.
        logError("JPEG compression failed for rectangle %d,%d %dx%d",
                 int(rect.left), int(rect.top), int(rect.width()), int(rect.height()));
        return false;
    }
    writeStream(compressor->data(), compressor->size());
    return true;
}

bool JPGEncoder::wantsGrey() const
{
    const bool allChannels =
        settings.grayRed == settings.grayGreen && settings.grayGreen == settings.grayBlue;
    return (settings.grayMode && allChannels) || isGreyFormat(clientFormat);
}

void JPGEncoder::writeStream(const uint8_t* stream, size_t size)
{
    if (productProtocol)
        writer->put(uint32_t(size));
    writer->writeRawData(reinterpret_cast<const char*>(stream), int(size));
}

// sampling reaches only compress32: the grey path has no chroma, and the other two code 4:4:4.
bool JPGEncoder::compressArea(JpegCompressor& jpeg, const Rect& rect, const Image& image,
                              ChromaSampling sampling, JpegEngine engine) const
{
    const int32_t width = rect.width();
    const int32_t height = rect.height();
    const size_t pixels = size_t(rect.area());
    const JpegLabels& labels = kLabels[int(engine)];
    const JpegSource source = classifyJpegSource(image.format);
    // A plain client that wants grey falls through to the colour paths and gets a three-component
    // JPEG.
    if (wantsGrey() && productProtocol) {
        if (source == JpegSource::Converted)
            warnNoFastPath(engine, labels.grey, image.format);
        uint8_t* grey = jpegScratch(pixels);
        greyFromPixels(image, rect, grey);
        // greyFromPixels packs its rows without padding, so the stride is the width.
        return jpeg.compressGrey(grey, width, height, width);
    }
    if (source != JpegSource::Converted) {
        // For top 10, left 5 and a stride of 7680 the first pixel is at byte 10 * 7680 + 5 * 4 =
        // 76820; passing the image's stride then skips the pixels outside rect.
        const uint8_t* first = image.data() + size_t(rect.top) * image.stride()
                             + size_t(rect.left) * 4;
        return jpeg.compress32(first, width, height, int32_t(image.stride()),
                               source == JpegSource::Bgrx, sampling.subsample, sampling.vertical);
    }
    warnNoFastPath(engine, labels.rgb, image.format);
    if (const auto layout = libjpegLayout(image.format)) {
        const uint8_t* first = image.data() + size_t(rect.top) * image.stride()
                             + size_t(rect.left) * size_t(image.bytesPerPixel());
        return jpeg.compressUnsampled(first, width, height, int32_t(image.stride()), *layout);
    }
    uint8_t* rgb = jpegScratch(pixels * 3);
    rgbFromPixels(image, rect, rgb);
    return jpeg.compressRgb(rgb, width, height, width * 3);
}

} // namespace Vonari
