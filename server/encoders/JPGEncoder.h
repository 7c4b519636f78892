#pragma once

#include "encoders/Encoder.h"
#include "encoders/JpegCompressor.h"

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

    JPGEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared,
               int32_t quality);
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
    std::unique_ptr<JpegCompressor> compressor;
    int32_t quality;

private:
    bool compressRect(const Rect& rect, const Image& frame);
};

} // namespace Vonari
