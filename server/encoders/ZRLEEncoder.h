#pragma once

#include "encoders/ColorTally.h"
#include "encoders/DeflateStream.h"
#include "encoders/Encoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// Encoding 16: the rectangle in tiles of 64 x 64, each coded as a solid colour, raw cpixels,
// a packed palette, plain run-lengths or palette run-lengths, whichever is judged shortest;
// the coded tiles of a rectangle are deflated together on one stream that lasts as long as
// the encoder, after their compressed length (4 bytes in the link's byte order).
class ZRLEEncoder : public Encoder
{
public:
    static constexpr int32_t kEncoding = 16;
    static constexpr int32_t kTileSize = 64;

    ZRLEEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared);
    ~ZRLEEncoder() override;

    int32_t encodingType() const override { return kEncoding; }
    // False, writing nothing, for a rectangle that is empty or outside the frame, and when
    // zlib fails: every client inflates this encoding, so uncompressed bytes would break its
    // stream.
    bool encode(const Rect& rect, const Image* frame) override;

    // Sets the cpixel for the client format: as many bytes as its colour bits need, taken
    // from the low end of the pixel value where they hold every colour bit, else the fewest
    // bytes that do, so that no colour bit is ever dropped.
    void chooseCpixel();
    // Bytes per cpixel, and where they start in a stored pixel, as last chosen.
    int32_t chosenCpixelSize() const { return cpixelSize; }
    int32_t chosenCpixelOffset() const { return cpixelOffset; }

    // The stream, for tests that make it fail.
    DeflateStream& deflateStream() { return stream; }

private:
    template <int Bytes>
    void codeTiles(const Rect& rect, const Image& image);
    template <int Bytes>
    void codeTile(const uint8_t* origin, int32_t width, int32_t height, size_t rowStride,
                  uint32_t mask);
    template <int Bytes>
    void writePackedPalette(const uint8_t* origin, int32_t width, int32_t height,
                            size_t rowStride, uint32_t mask, int32_t colours);
    // Both given the plain run-length coding's length, with its leading byte.
    template <int Bytes>
    void writePaletteRuns(const uint8_t* origin, int32_t width, int32_t height, size_t rowStride,
                          uint32_t mask, int32_t colours, size_t plainRuns);
    template <int Bytes>
    void writePlainRuns(const uint8_t* origin, int32_t width, int32_t height, size_t rowStride,
                        uint32_t mask, size_t plainRuns);
    template <int Bytes>
    void writeRaw(const uint8_t* origin, int32_t width, int32_t height, size_t rowStride);

    void appendCpixel(std::vector<uint8_t>& to, uint32_t stored) const;
    // Write at out and answer the end of what they wrote.
    uint8_t* putCpixel(uint8_t* out, uint32_t stored) const;
    static uint8_t* putRunLength(uint8_t* out, int32_t length);
    // Writes the tally's colours as the tile's palette and maps them to their indices.
    void indexPalette(int32_t colours);
    uint8_t paletteIndex(uint32_t colour) const;

    DeflateStream stream;
    std::vector<uint8_t> zrleBytes; // the coded tiles of the current rectangle
    ColorTally tally;
    int32_t cpixelSize = 4;
    int32_t cpixelOffset = 0; // of the cpixel's first byte in a stored pixel

    // A small open-addressed table from colour to palette index; a slot counts only when
    // its stamp is the current tile's.
    static constexpr size_t kIndexSlots = 256;
    std::array<uint32_t, kIndexSlots> indexColours{};
    std::array<uint8_t, kIndexSlots> indexValues{};
    std::array<uint32_t, kIndexSlots> indexStamps{};
    uint32_t indexStamp = 0;
};

} // namespace Vonari
