#pragma once

#include "encoders/Encoder.h"

#include <cstdint>
#include <vector>

namespace Vonari {

// Encoding 5: the rectangle in tiles of 16 x 16, each raw or a background with solid
// subrectangles, the background and foreground carried from tile to tile while they hold.
class HextileEncoder : public Encoder
{
public:
    static constexpr int32_t kEncoding = 5;

    using Encoder::Encoder;
    ~HextileEncoder() override;

    int32_t encodingType() const override { return kEncoding; }
    // False for a rectangle that is empty or outside the frame, or for a client format of no
    // whole number of bytes per pixel; nothing is written then.
    bool encode(const Rect& rect, const Image* frame) override;
    // Whole up to 2,048 wide and 16,384 pixels; else pieces of at most 65,536 pixels, band by
    // band, each band left to right.
    void splitRect(const Rect& rect, std::vector<Rect>& workList) override;
    // The same pieces, for the other encoders that send these tiles.
    static void splitIntoPieces(const Rect& rect, std::vector<Rect>& workList);

private:
    template <int Bytes>
    void encodeTiles(const Rect& rect, const Image& image);
};

} // namespace Vonari
