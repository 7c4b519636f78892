#pragma once

#include "links/ILink.h"
#include "links/StagingBuffer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Vonari {

// A link buffer whose transport is a byte vector, for looking at what an encoder wrote. It
// also notes the length of every raw write it is given.
class RecordingBuffer final : public StagingBuffer
{
public:
    explicit RecordingBuffer(int byteOrder = ILink::BigEndian) : StagingBuffer(byteOrder) {}

    int writeRawData(const char* data, int length) override
    {
        rawWrites.push_back(length);
        return StagingBuffer::writeRawData(data, length);
    }
    bool isOpen() const override { return true; }

    // Everything written since the last take, staged bytes included.
    std::vector<uint8_t> take()
    {
        flush();
        return std::exchange(bytes, {});
    }

    std::vector<int> rawWrites;

protected:
    bool pushOn(const char* data, int64_t length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }

private:
    std::vector<uint8_t> bytes;
};

} // namespace Vonari
