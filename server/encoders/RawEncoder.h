#pragma once

#include "base/Image.h"
#include "encoders/Encoder.h"

namespace Vonari {

// Encoding 0: the rectangle's pixels as they are, in the client format. Every client takes
// it, and it is what the encoder set falls back to.
class RawEncoder : public Encoder
{
public:
    static constexpr int32_t kEncoding = 0;

    using Encoder::Encoder;

    int32_t encodingType() const override { return kEncoding; }
    // Answers false for a rectangle that is empty or outside the frame, and for a client
    // format the frame cannot be converted into: nothing is written then.
    bool encode(const Rect& rect, const Image* frame) override;
    // Converts as it writes, so that the protocol makes no converted copy of the frame first.
    bool convertsPixels() const override { return true; }

private:
    // Converted rows on their way to a writer that lent no room for them; it only grows.
    Image::PixelBuffer band;
};

} // namespace Vonari
