#pragma once

#include "support/RecordingBuffer.h"
#include "support/TileBytes.h"

#include "base/Image.h"
#include "base/Rect.h"
#include "encoders/DeflateStream.h"
#include "encoders/Encoder.h"
#include "links/ILink.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

namespace Vonari {

// A client's view of a payload that is one length-prefixed zlib block on a stream kept for
// the connection (the Zlib and ZRLE encodings), and a way to make the server's stream fail.

// The block of one payload, after checking that its length field, read in the link's byte
// order, counts exactly the bytes that follow.
inline Bytes block(const Bytes& payload, int byteOrder)
{
    if (payload.size() < 4) {
        ADD_FAILURE() << "a payload of " << payload.size() << " bytes";
        return {};
    }
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = payload[size_t(byteOrder == ILink::BigEndian ? i : 3 - i)];
        length = length << 8 | byte;
    }
    EXPECT_EQ(length, payload.size() - 4);
    return Bytes(payload.begin() + 4, payload.end());
}

// The client's end of one stream: every block must inflate whole with what it holds.
class Inflater
{
public:
    Inflater() { inflateInit(&stream); }
    ~Inflater() { inflateEnd(&stream); }

    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The block's bytes inflated; false when the stream cannot read it.
    bool inflateBlock(const Bytes& compressed, Bytes& out)
    {
        out.assign(compressed.size() * 4 + 1024, 0);
        stream.next_in = const_cast<Bytef*>(compressed.data());
        stream.avail_in = uInt(compressed.size());
        size_t produced = 0;
        for (;;) {
            stream.next_out = out.data() + produced;
            stream.avail_out = uInt(out.size() - produced);
            const int result = inflate(&stream, Z_SYNC_FLUSH);
            if (result != Z_OK)
                return false;
            produced = out.size() - stream.avail_out;
            if (stream.avail_in == 0 && stream.avail_out != 0)
                break;
            out.resize(out.size() * 2);
        }
        out.resize(produced);
        return true;
    }

private:
    z_stream stream{};
};

// zlib's allocation hook, failing while told to.
struct FailingAllocator
{
    bool failing = true;
    int refused = 0;

    static void* allocate(void* self, uInt items, uInt size)
    {
        auto* allocator = static_cast<FailingAllocator*>(self);
        if (allocator->failing) {
            ++allocator->refused;
            return nullptr;
        }
        return std::calloc(items, size);
    }
    static void release(void*, void* address) { std::free(address); }
};

// While the stream cannot be created, every rectangle fails, writes nothing and tries the
// creation again; then creation is allowed, and the encoder's next block starts a stream.
inline void expectRefusedStreamFailsEachRectangle(Encoder& encoder, DeflateStream& stream,
                                                  RecordingBuffer& buffer, const Image& frame,
                                                  const Rect& rect)
{
    FailingAllocator allocator;
    stream.useAllocator(&FailingAllocator::allocate, &FailingAllocator::release, &allocator);
    EXPECT_FALSE(encoder.encode(rect, &frame));
    EXPECT_FALSE(encoder.encode(rect, &frame));
    EXPECT_EQ(allocator.refused, 2) << "the failed stream was not tried again";
    EXPECT_TRUE(buffer.take().empty());
    EXPECT_TRUE(buffer.rawWrites.empty());
    stream.useAllocator(nullptr, nullptr, nullptr);
}

} // namespace Vonari
