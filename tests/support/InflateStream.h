#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace Vonari {

// A client's inflate stream for one of the server's deflate streams, kept for the connection:
// each block inflates with what the stream holds from the blocks before it.
class InflateStream
{
public:
    InflateStream();
    ~InflateStream();

    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // Inflates a whole block into room. The writer flushed every block, so a block that leaves
    // input behind or fills the room is not one the writer made. An empty block inflates to
    // nothing.
    bool inflateInto(std::span<const uint8_t> block, std::span<uint8_t> room, size_t& produced);

private:
    z_stream stream{};
    bool ready = false;
};

} // namespace Vonari
