/*
 * Decodes numbers and copies raw bytes from a link. Each typed read goes through one template,
 * which fills a zeroed buffer from the link and converts it in the byte order set at that moment;
 * raw reads and skips bypass the conversion.
 */
#include "links/LinkStream.h"

#include "base/ByteOrder.h"
#include "links/ILink.h"

#include <algorithm>

namespace Vonari {

namespace {

constexpr int kSkipChunkBytes = 256;

} // namespace

LinkStream::LinkStream(ILink& link, int byteOrder)
    : link_(link)
    , byteOrder_(byteOrder)
{
}

template <std::integral T>
IStream& LinkStream::readValue(T& value)
{
    // Zeroed because the read's count is not looked at. If only 01 02 arrive of a four-byte value,
    // big-endian gives 0x01020000 and little-endian 0x00000201.
    char bytes[sizeof(T)] = {};
    link_.read(bytes, sizeof bytes);
    value = loadInOrder<T>(bytes, byteOrder_ == ILink::LittleEndian ? std::endian::little
                                                                    : std::endian::big);
    return *this;
}

IStream& LinkStream::read(int64_t& value)
{
    return readValue(value);
}

IStream& LinkStream::read(uint64_t& value)
{
    return readValue(value);
}

IStream& LinkStream::read(int32_t& value)
{
    return readValue(value);
}

IStream& LinkStream::read(uint32_t& value)
{
    return readValue(value);
}

IStream& LinkStream::read(int16_t& value)
{
    return readValue(value);
}

IStream& LinkStream::read(uint16_t& value)
{
    return readValue(value);
}

IStream& LinkStream::read(int8_t& value)
{
    return readValue(value);
}

IStream& LinkStream::read(uint8_t& value)
{
    return readValue(value);
}

int LinkStream::readRawData(char* data, int length)
{
    if (data == nullptr || length <= 0)
        return 0;
    // A negative result becomes 0, so the caller cannot tell a failure from no data.
    return static_cast<int>(std::max<int64_t>(link_.read(data, length), 0));
}

int LinkStream::skipRawData(int length)
{
    char scratch[kSkipChunkBytes];
    int skipped = 0;
    // Skipping 600 bytes reads 256, 256 and 88. A link that runs dry ends the loop early, and the
    // result is then below length.
    while (skipped < length) {
        const int64_t count = link_.read(scratch, std::min(length - skipped, kSkipChunkBytes));
        if (count <= 0)
            break;
        skipped += static_cast<int>(count);
    }
    return skipped;
}

} // namespace Vonari
