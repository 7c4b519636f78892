/*
 * Keeps one zlib inflate state across calls, so blocks must be passed in the order they were
 * deflated, as a block can refer back to earlier output.
 */
#include "support/InflateStream.h"

namespace Vonari {

InflateStream::InflateStream()
{
    ready = inflateInit(&stream) == Z_OK;
}

InflateStream::~InflateStream()
{
    if (ready)
        inflateEnd(&stream);
}

bool InflateStream::inflateInto(std::span<const uint8_t> block, std::span<uint8_t> room,
                                size_t& produced)
{
    produced = 0;
    if (block.empty())
        return true;
    if (!ready)
        return false;
    // zlib reads through a pointer to non-const; it does not write the input.
    stream.next_in = const_cast<Bytef*>(block.data());
    stream.avail_in = uInt(block.size());
    stream.next_out = room.data();
    stream.avail_out = uInt(room.size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    produced = room.size() - stream.avail_out;
    // A room filled exactly counts as failure, since zlib may still hold output: a block of 100
    // bytes needs 101.
    return result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
}

} // namespace Vonari
