#pragma once

#include <cstdint>
#include <span>

namespace Vonari {

// Typed writes to a link, in the link's byte order, staged in one block of
// kStagingBlockBytes and pushed on to the transport a block at a time.
class IBuffer
{
public:
    static constexpr int64_t kStagingBlockBytes = 102400;

    virtual ~IBuffer() = default;

    virtual IBuffer& put(int64_t value) = 0;
    virtual IBuffer& put(uint64_t value) = 0;
    virtual IBuffer& put(int32_t value) = 0;
    virtual IBuffer& put(uint32_t value) = 0;
    virtual IBuffer& put(int16_t value) = 0;
    virtual IBuffer& put(uint16_t value) = 0;
    virtual IBuffer& put(int8_t value) = 0;
    virtual IBuffer& put(uint8_t value) = 0;
    virtual int writeRawData(const char* data, int length) = 0;
    virtual void flush() = 0;
    virtual int64_t stagedBytes() const = 0;
    virtual int64_t totalBytes() const = 0; // pushed since the transport was attached, plus staged
    virtual bool isOpen() const = 0;

    // The free room of the staging block, for a writer that fills bytes in place instead of
    // handing them over; a full block is sent on first. Empty when the transport has gone.
    virtual std::span<char> stagingRoom() = 0;
    // The first length bytes of the room stagingRoom lent now hold bytes to send.
    virtual void commitStaged(int64_t length) = 0;
};

} // namespace Vonari
