#pragma once

#include "links/ILink.h"
#include "links/StagingBuffer.h"

#include <cstdint>

namespace Vonari {

// A link buffer whose transport takes everything and keeps nothing: lets a test run an
// encoder warm without the bytes mattering.
class DiscardingBuffer final : public StagingBuffer
{
public:
    DiscardingBuffer() : StagingBuffer(ILink::BigEndian) {}
    bool isOpen() const override { return true; }

protected:
    bool pushOn(const char*, int64_t) override { return true; }
};

} // namespace Vonari
