#pragma once

#include "base/Image.h"
#include "base/Rect.h"
#include "support/PayloadReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Vonari {

class InflateStream;

// Decodes encoding 8 (ZlibHex), which libvncclient cannot, so that the tests can check what the
// server writes. A rectangle is Hextile tiles, each raw or Hextile, each of the two either plain
// or a block of its own inflate stream (0 for raw, 1 for Hextile) behind a 2-byte length. Both
// streams last as long as the decoder: make one per connection and feed it the rectangles in
// the order they were written.
//
// Stricter than a client: a tile that relies on a background or foreground no earlier tile of
// its rectangle gave, or gave before a raw tile, is malformed, since clients differ on what
// they hold then.
class ZlibHexDecoder
{
public:
    // How many tiles of each kind the decoder has drawn, so that a test can show its pictures
    // reached them.
    struct Tally
    {
        int compressedRaw = 0;
        int raw = 0;
        int compressedHextile = 0;
        int plainHextile = 0;
        int solid = 0; // Hextile tiles without subrectangles, in either form
        int carriedColour = 0; // Hextile tiles that used a colour from an earlier tile

        friend bool operator==(const Tally&, const Tally&) = default;
    };

    // byteOrder is ILink::BigEndian or ILink::LittleEndian: how the lengths are written.
    explicit ZlibHexDecoder(int byteOrder);
    ~ZlibHexDecoder();

    ZlibHexDecoder(const ZlibHexDecoder&) = delete;
    ZlibHexDecoder& operator=(const ZlibHexDecoder&) = delete;

    // Draws one rectangle's payload into frame, whose pixels (of the format's whole bytes, one
    // to four) are in the client format. The payload must be used up exactly. False when it is
    // malformed or rect is empty or outside the frame; the frame may then hold part of the
    // rectangle, and after an inflate error the streams are of no further use.
    bool decode(std::span<const uint8_t> payload, const Rect& rect, Image& frame);

    const Tally& tally() const { return counts; }

private:
    // Room for the longest Hextile tile data of 4-byte pixels (2 x 4 + 1 + 255 x 6 bytes) and
    // for a raw tile of 16 x 16 x 4, with some over so that a block inflating to more shows.
    static constexpr size_t kInflateRoom = 2048;

    bool decodeTile(PayloadReader& input, const Rect& tile, Image& frame);
    // The next length and block of the payload, inflated by that stream into `inflated`.
    bool inflateBlock(PayloadReader& input, InflateStream& stream, std::span<const uint8_t>& out);
    // Fills the tile from data, which must be its exact size.
    bool drawRaw(std::span<const uint8_t> data, const Rect& tile, Image& frame);
    bool drawHextile(uint8_t subencoding, PayloadReader& data, const Rect& tile, Image& frame);

    const int byteOrder;
    std::unique_ptr<InflateStream> rawStream;
    std::unique_ptr<InflateStream> hextileStream;
    std::array<uint8_t, kInflateRoom> inflated{};
    Tally counts;

    // Of the rectangle being decoded.
    int pixelBytes = 0;
    std::array<uint8_t, 4> background{};
    std::array<uint8_t, 4> foreground{};
    bool haveBackground = false;
    bool haveForeground = false;
};

} // namespace Vonari
