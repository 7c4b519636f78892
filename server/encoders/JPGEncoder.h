#pragma once

#include "encoders/Encoder.h"
#include "encoders/EncoderSettings.h"
#include "encoders/JpegCompressor.h"
#include "encoders/JpegPixels.h"

#include <cstdint>
#include <memory>

namespace Vonari {

// Encoding 21 without the adaptive engine: each rectangle as one baseline JPEG of the frame's
// own pixels at the session's quality. Under the product's own client protocol the stream
// follows its length (4 bytes in the link's byte order), and grey output is a one-component
// JPEG; plain clients find the stream's end from its EOI marker.
class JPGEncoder : public Encoder
{
public:
    static constexpr int32_t kEncoding = 21;

    // productProtocol: the client speaks the product's own protocol.
    JPGEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared,
               int32_t quality, const EncoderSettings& settings, bool productProtocol = false);
    ~JPGEncoder() override;

    int32_t encodingType() const override { return kEncoding; }
    // False, writing nothing, for an empty rectangle or one outside the frame, a frame of
    // another pixel size than 16, 24 or 32 bits, and when libjpeg fails (with one line).
    bool encode(const Rect& rect, const Image* frame) override;
    bool convertsPixels() const override { return true; }

    // Clamped to 1..100.
    void setQuality(int32_t q);

    // For tests that make a compression fail.
    JpegCompressor& jpegCompressor() { return *compressor; }

protected:
    // Luma sampling: neither 4:4:4, subsample alone 4:2:2, both 4:2:0.
    struct ChromaSampling
    {
        bool subsample = false;
        bool vertical = false;
    };

    // Below this many pixels a rectangle is coded at kSmallRectQuality or more and, by the JPG
    // rule, never subsampled: small rectangles are mostly text and edges, where JPEG's losses
    // show most.
    static constexpr int64_t kSmallRectPixels = 4096;
    static constexpr int32_t kSmallRectQuality = 90;

    static int32_t qualityForArea(int64_t pixels, int32_t quality);
    // Pixel sizes a JPEG can be made from.
    static bool codesPixelSize(const PixelFormat& format);

    // One JPEG of rect of image (which holds it) at the compressor's quality: a grey one under
    // the product's own protocol when grey output is wanted, else straight from the rows of the
    // two 32-bit layouts libjpeg reads, else through the scalar RGB conversion (4:4:4).
    bool compressArea(JpegCompressor& jpeg, const Rect& rect, const Image& image,
                      ChromaSampling sampling, JpegEngine engine) const;

    // A payload's stream, after its length under the product's own protocol.
    void writeStream(const uint8_t* stream, size_t size);

    std::unique_ptr<JpegCompressor> compressor;
    int32_t quality;

private:
    // Grey mode over all three channels, or a client that shows the red channel alone.
    bool wantsGrey() const;

    const EncoderSettings settings;
    const bool productProtocol;
};

} // namespace Vonari
