/*
 * Feeds each block to one zlib stream that is not reset in between, so a block may refer back to
 * earlier ones and the results only decode in the order they were made.
 */
#include "support/BareDeflate.h"

namespace Vonari {

namespace {

// Beyond deflateBound, a sync flush's marker and a block header.
constexpr size_t kFlushRoom = 64;

} // namespace

BareDeflate::BareDeflate(int level)
{
    ready = deflateInit(&stream, level) == Z_OK;
}

BareDeflate::~BareDeflate()
{
    if (ready)
        deflateEnd(&stream);
}

size_t BareDeflate::compress(const uint8_t* data, size_t length)
{
    if (!ready)
        return 0;
    const size_t room = size_t(deflateBound(&stream, uLong(length))) + kFlushRoom;
    if (output.size() < room)
        output.resize(room);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(length);
    stream.next_out = output.data();
    stream.avail_out = uInt(output.size());
    const int result = deflate(&stream, Z_SYNC_FLUSH);
    // Input left over means that the output ran out first, which counts as failure.
    if ((result != Z_OK && result != Z_STREAM_END) || stream.avail_in != 0)
        return 0;
    return output.size() - stream.avail_out;
}

} // namespace Vonari
