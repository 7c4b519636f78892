#include "links/LinkStream.h"

#include "links/ILink.h"

#include <QtEndian>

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

template <typename Unsigned>
Unsigned LinkStream::readBits()
{
    char bytes[sizeof(Unsigned)] = {};
    link_.read(bytes, sizeof(Unsigned));
    return byteOrder_ == ILink::LittleEndian ? qFromLittleEndian<Unsigned>(bytes)
                                             : qFromBigEndian<Unsigned>(bytes);
}

IStream& LinkStream::read(int64_t& value)
{
    value = static_cast<int64_t>(readBits<uint64_t>());
    return *this;
}

IStream& LinkStream::read(uint64_t& value)
{
    value = readBits<uint64_t>();
    return *this;
}

IStream& LinkStream::read(int32_t& value)
{
    value = static_cast<int32_t>(readBits<uint32_t>());
    return *this;
}

IStream& LinkStream::read(uint32_t& value)
{
    value = readBits<uint32_t>();
    return *this;
}

IStream& LinkStream::read(int16_t& value)
{
    value = static_cast<int16_t>(readBits<uint16_t>());
    return *this;
}

IStream& LinkStream::read(uint16_t& value)
{
    value = readBits<uint16_t>();
    return *this;
}

IStream& LinkStream::read(int8_t& value)
{
    value = static_cast<int8_t>(readBits<uint8_t>());
    return *this;
}

IStream& LinkStream::read(uint8_t& value)
{
    value = readBits<uint8_t>();
    return *this;
}

int LinkStream::readRawData(char* data, int length)
{
    if (data == nullptr || length <= 0)
        return 0;
    return static_cast<int>(std::max<int64_t>(link_.read(data, length), 0));
}

int LinkStream::skipRawData(int length)
{
    char scratch[kSkipChunkBytes];
    int skipped = 0;
    while (skipped < length) {
        const int64_t count = link_.read(scratch, std::min(length - skipped, kSkipChunkBytes));
        if (count <= 0)
            break;
        skipped += static_cast<int>(count);
    }
    return skipped;
}

} // namespace Vonari
