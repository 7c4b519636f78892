#pragma once

#include "links/IStream.h"

#include <concepts>
#include <cstdint>

namespace Vonari {

class ILink;

// Typed reads over a link's unread bytes, taken with the link's own read. A value whose
// bytes have not all arrived takes what there is and counts the missing bytes as 0.
class LinkStream final : public IStream
{
public:
    // 0 big-endian, 1 little-endian, as the link's byte orders.
    LinkStream(ILink& link, int byteOrder);

    IStream& read(int64_t& value) override;
    IStream& read(uint64_t& value) override;
    IStream& read(int32_t& value) override;
    IStream& read(uint32_t& value) override;
    IStream& read(int16_t& value) override;
    IStream& read(uint16_t& value) override;
    IStream& read(int8_t& value) override;
    IStream& read(uint8_t& value) override;
    int readRawData(char* data, int length) override;
    int skipRawData(int length) override;

    void setByteOrder(int order) { byteOrder_ = order; }
    int byteOrder() const { return byteOrder_; }

private:
    template <std::integral T>
    IStream& readValue(T& value);

    ILink& link_;
    int byteOrder_;
};

} // namespace Vonari
