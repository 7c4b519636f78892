#pragma once

#include <cstdint>

namespace Vonari {

// Typed reads from a link's unread bytes, in the link's byte order. A read never waits:
// callers check that a field is complete before reading it.
class IStream
{
public:
    virtual ~IStream() = default;

    virtual IStream& read(int64_t& value) = 0;
    virtual IStream& read(uint64_t& value) = 0;
    virtual IStream& read(int32_t& value) = 0;
    virtual IStream& read(uint32_t& value) = 0;
    virtual IStream& read(int16_t& value) = 0;
    virtual IStream& read(uint16_t& value) = 0;
    virtual IStream& read(int8_t& value) = 0;
    virtual IStream& read(uint8_t& value) = 0;
    virtual int readRawData(char* data, int length) = 0;
    virtual int skipRawData(int length) = 0;
};

} // namespace Vonari
