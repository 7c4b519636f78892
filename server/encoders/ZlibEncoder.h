#pragma once

#include "encoders/DeflateStream.h"
#include "encoders/Encoder.h"

#include <cstdint>
#include <vector>

namespace Vonari {

// Encoding 6: the rectangle's pixels in the client format, row by row, deflated on one
// stream that lasts as long as the encoder, after their compressed length (4 bytes in the
// link's byte order).
class ZlibEncoder : public Encoder
{
public:
    static constexpr int32_t kEncoding = 6;

    ZlibEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared);
    ~ZlibEncoder() override;

    int32_t encodingType() const override { return kEncoding; }
    // False, writing nothing, for a rectangle that is empty or outside the frame, and when
    // zlib fails: every client inflates this encoding, so uncompressed bytes would break its
    // stream.
    bool encode(const Rect& rect, const Image* frame) override;

    // The stream, for tests that make it fail or grow its output.
    DeflateStream& deflateStream() { return stream; }

private:
    DeflateStream stream;
    std::vector<uint8_t> raw; // the rectangle's rows, end to end, when they lie apart
};

} // namespace Vonari
