#pragma once

#include "encoders/DeflateStream.h"
#include "encoders/Encoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// Encoding 8: the tiles of encoding 5, with two more forms: a raw tile's pixels deflated on
// one stream, and a tile's data after its subencoding byte deflated on another. Both streams
// last as long as the encoder.
class ZlibHexEncoder : public Encoder
{
public:
    static constexpr int32_t kEncoding = 8;
    static constexpr int kRawStream = 0;
    static constexpr int kTileStream = 1;

    ZlibHexEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared);
    ~ZlibHexEncoder() override;

    int32_t encodingType() const override { return kEncoding; }
    // False for a rectangle that is empty or outside the frame, or for a client format of no
    // whole number of bytes per pixel; nothing is written then.
    bool encode(const Rect& rect, const Image* frame) override;
    // The pieces of encoding 5.
    void splitRect(const Rect& rect, std::vector<Rect>& workList) override;

    // Stream kRawStream or kTileStream, for tests that make it fail.
    DeflateStream& deflateStream(int index) { return streams[size_t(index)]; }

private:
    // One tile in its encoding 5 form, subencoding byte first.
    void writeTile(const uint8_t* tile, size_t length);

    std::array<DeflateStream, 2> streams;
};

} // namespace Vonari
