/*
 * Keeps the newest records in a circle of reused slots, where first marks the oldest; clearing
 * resets only the indexes.
 */
#include "core/FrameRecordRing.h"

namespace Vonari {

FrameRecordRing::FrameRecordRing() : entries(kCapacity)
{
}

void FrameRecordRing::push(uint64_t serial, int64_t publishedNs, const Region& dirty,
                           const MoveList& moves)
{
    FrameRecord* slot;
    if (count < kCapacity) {
        slot = &entries[(first + count) % kCapacity];
        ++count;
    } else {
        // When full with first at 0, slot 0 is overwritten and slot 1 becomes the oldest.
        slot = &entries[first];
        first = (first + 1) % kCapacity;
    }
    slot->serial = serial;
    slot->publishedNs = publishedNs;
    // Assigning in place reuses the slot's storage.
    slot->dirty.rects.assign(dirty.rects.begin(), dirty.rects.end());
    slot->moves = moves;
}

void FrameRecordRing::clear()
{
    first = 0;
    count = 0;
}

} // namespace Vonari
