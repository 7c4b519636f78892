#include "encoders/DeflateStream.h"

#include <algorithm>

namespace Vonari {

namespace {

// zlib asks for more than six bytes of room with a sync flush, else it may repeat the flush
// marker.
constexpr size_t kLeastRoom = 64;

} // namespace

DeflateStream::DeflateStream() = default;

DeflateStream::~DeflateStream()
{
    if (ready)
        deflateEnd(&stream);
}

void DeflateStream::useAllocator(alloc_func allocateHook, free_func releaseHook, void* opaqueHook)
{
    allocate = allocateHook;
    release = releaseHook;
    opaque = opaqueHook;
}

bool DeflateStream::start()
{
    stream = z_stream{};
    stream.zalloc = allocate;
    stream.zfree = release;
    stream.opaque = opaque;
    ready = deflateInit(&stream, Z_DEFAULT_COMPRESSION) == Z_OK;
    return ready;
}

bool DeflateStream::compress(const uint8_t* data, size_t length)
{
    produced = 0;
    if (!ready && !start())
        return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(length);
    size_t room = firstRoom != 0 ? firstRoom : size_t(deflateBound(&stream, uLong(length)));
    // The block is whole only once all input is taken and deflate left room unused.
    do {
        const size_t end = produced + room;
        if (buffer.size() < end)
            buffer.resize(end);
        stream.next_out = buffer.data() + produced;
        stream.avail_out = uInt(room);
        const int result = deflate(&stream, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            produced = 0;
            return false;
        }
        produced = end - stream.avail_out;
        room = std::max(end, kLeastRoom);
    } while (stream.avail_in != 0 || stream.avail_out == 0);
    return true;
}

} // namespace Vonari
