#pragma once

#include "encoders/Encoder.h"
#include "encoders/SampleTally.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// Encoding 4: a background colour and solid subrectangles whose positions and sizes are
// single bytes, so every rectangle is first cut into pieces of at most 128 x 128.
class CorreEncoder : public Encoder
{
public:
    static constexpr int32_t kEncoding = 4;
    static constexpr int32_t kMaxPiece = 128;

    CorreEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared);

    int32_t encodingType() const override { return kEncoding; }
    // False for a rectangle that is empty, outside the frame or larger than a piece, or for a
    // client format of no whole number of bytes per pixel.
    bool encode(const Rect& rect, const Image* frame) override;
    // Band by band of 128 rows, each band left to right.
    void splitRect(const Rect& rect, std::vector<Rect>& workList) override;

private:
    template <int Bytes>
    void encodePiece(const Rect& rect, const Image& image);
    // The count, then the first length bytes of the payload.
    void writePayload(uint32_t subrectCount, size_t length);

    // Scratch that keeps its storage across pieces, so that a warm encoder allocates nothing.
    std::vector<uint32_t> working; // the piece's masked pixels; drawn subrectangles turn background
    std::vector<Rect> splitStack;
    std::vector<uint8_t> payload; // all after the subrectangle count
    SampleTally tally;
};

} // namespace Vonari
