/*
 * Checks DeflateStream byte for byte against zlib's own deflate. Both streams live through the
 * whole list of pieces, so a block can depend on the input before it, and both must get the same
 * pieces in the same order. Each first room starts again with a new pair of streams.
 */
#include "support/SyntheticFrames.h"
#include "support/TileBytes.h"

#include "encoders/DeflateStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace Vonari {
namespace {

// The stream's blocks are what one deflate call with ample room makes of each block with a
// sync flush, however little room the stream's first call has.
TEST(DeflateStreamTest, BlocksAreThoseOfOneSyncFlushedCallWhateverTheFirstRoom)
{
    const Image noise = noiseFrame(256, 160);
    const Image ui = busyFrame(256, 160);
    struct Piece
    {
        const Image* image;
        size_t offset;
        size_t length;
    };
    // A length of 163840 is a whole image, 256 x 160 x 4 bytes. Noise hardly compresses, so its
    // blocks far outgrow the small first rooms.
    const Piece pieces[] = {
        {&ui, 0, 1},          {&ui, 0, 163840},     {&noise, 0, 163840},
        {&ui, 4096, 7},       {&noise, 1000, 70000}, {&ui, 100, 100000},
    };
    for (const size_t firstRoom : {size_t(0), size_t(64), size_t(1000)}) {
        SCOPED_TRACE("first room " + std::to_string(firstRoom));
        DeflateStream stream;
        stream.limitFirstRoom(firstRoom);
        z_stream plain{};
        ASSERT_EQ(deflateInit(&plain, Z_DEFAULT_COMPRESSION), Z_OK);
        Bytes expected;
        for (const Piece& piece : pieces) {
            const uint8_t* data = piece.image->data() + piece.offset;
            ASSERT_TRUE(stream.compress(data, piece.length));
            expected.assign(deflateBound(&plain, uLong(piece.length)) + 64, 0);
            plain.next_in = const_cast<Bytef*>(data);
            plain.avail_in = uInt(piece.length);
            plain.next_out = expected.data();
            plain.avail_out = uInt(expected.size());
            ASSERT_EQ(deflate(&plain, Z_SYNC_FLUSH), Z_OK);
            ASSERT_EQ(plain.avail_in, 0u);
            // avail_out counts the bytes left unused, so this cuts the buffer to the block itself.
            expected.resize(expected.size() - plain.avail_out);
            EXPECT_EQ(Bytes(stream.output().begin(), stream.output().end()), expected);
        }
        deflateEnd(&plain);
    }
}

} // namespace
} // namespace Vonari
