#pragma once

#include "core/FrameRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// The newest frame records, oldest first. Slots and their damage lists are reused from
// frame to frame, so that publishing allocates nothing once warm.
class FrameRecordRing
{
public:
    static constexpr size_t kCapacity = 256;

    FrameRecordRing();

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // 0 is the oldest record.
    const FrameRecord& operator[](size_t index) const
    {
        return entries[(first + index) % kCapacity];
    }
    const FrameRecord& back() const { return (*this)[count - 1]; }

    // Appends a record; when full, the oldest one makes room.
    void push(uint64_t serial, int64_t publishedNs, const Region& dirty, const MoveList& moves);
    void clear();

private:
    std::vector<FrameRecord> entries;
    size_t first = 0;
    size_t count = 0;
};

} // namespace Vonari
