#pragma once

#include "base/Image.h"
#include "base/Rect.h"
#include "support/PayloadReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Vonari {

class InflateStream;

// Decodes encoding 16 (ZRLE) in process, as a client would: a 4-byte length, then a block of
// the connection's inflate stream holding the rectangle's 64 x 64 tiles, each raw, solid, a
// packed palette, plain runs or palette runs of cpixels. The stream lasts as long as the
// decoder: make one per connection and feed it the rectangles in the order they were written.
//
// The cpixel is the fewest bytes of the stored pixel that the client format's colour bits
// need: one for at most 8 colour bits, two for at most 16, else three, or four when the colour
// reaches both the pixel's top and bottom byte; wider when the colour bits lie outside those
// bytes.
class ZrleDecoder
{
public:
    // byteOrder is ILink::BigEndian or ILink::LittleEndian: how the length is written.
    explicit ZrleDecoder(int byteOrder);
    ~ZrleDecoder();

    ZrleDecoder(const ZrleDecoder&) = delete;
    ZrleDecoder& operator=(const ZrleDecoder&) = delete;

    // Draws one rectangle's payload into frame, whose pixels (of the format's whole bytes, one
    // to four) are in the client format; bytes of a pixel outside its cpixel are set to 0. The
    // payload and its inflated tiles must be used up exactly. False when it is malformed or
    // rect is empty or outside the frame.
    bool decode(std::span<const uint8_t> payload, const Rect& rect, Image& frame);

private:
    bool decodeTile(PayloadReader& tiles, const Rect& tile, Image& frame);
    bool readPalette(PayloadReader& tiles, size_t colours);
    void putPixel(Image& frame, int32_t x, int32_t y, const uint8_t* cpixel) const;
    // Paints `length` pixels of the tile from pixel `at` on, in raster order.
    void putRun(Image& frame, const Rect& tile, size_t at, size_t length,
                const uint8_t* cpixel) const;

    const int byteOrder;
    std::unique_ptr<InflateStream> stream;
    std::vector<uint8_t> inflated;

    // Of the rectangle being decoded.
    size_t pixelBytes = 0;
    size_t cpixelBytes = 0;
    size_t cpixelOffset = 0; // where the cpixel's bytes lie in the stored pixel
    std::vector<uint8_t> palette;
};

} // namespace Vonari
