#pragma once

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
    // Answers false only for a rectangle that is empty or outside the frame.
    bool encode(const Rect& rect, const Image* frame) override;
};

} // namespace Vonari
