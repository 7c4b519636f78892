#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Vonari {

// One zlib deflate stream that lasts as long as its owner, as the client's inflate stream
// does: each block may refer to anything compressed before it. The stream is created at its
// first use, with zlib's default level, window and memory settings.
class DeflateStream
{
public:
    DeflateStream();
    ~DeflateStream();

    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Compresses length bytes (at least one) into output. Each block ends on a sync flush, so
    // the client inflates all of it without more input. False, with output empty, when the
    // stream cannot be created (tried again at the next call) or deflate fails.
    bool compress(const uint8_t* data, size_t length);
    // The last block's deflate output, valid until the next compress.
    std::span<const uint8_t> output() const { return {buffer.data(), produced}; }

    // zlib's own allocation hooks, taken when the stream is next created; null for zlib's
    // defaults. Tests make creation fail with a hook that answers null.
    void useAllocator(alloc_func allocate, free_func release, void* opaque);
    // Output room for the first deflate call of a block, 0 for deflateBound's estimate. A sync
    // flush may exceed that estimate, and the output then grows; tests shrink the room to make
    // it grow.
    void limitFirstRoom(size_t bytes) { firstRoom = bytes; }

private:
    bool start();

    z_stream stream{};
    bool ready = false;
    alloc_func allocate = nullptr;
    free_func release = nullptr;
    void* opaque = nullptr;
    size_t firstRoom = 0;
    // Only grows, so that a warm stream neither allocates nor clears its output room.
    std::vector<uint8_t> buffer;
    size_t produced = 0;
};

} // namespace Vonari
