#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace Vonari {

// Counts of sampled pixel values, for picking a background colour. A fixed open-addressed
// table: clearing touches only the colours counted, and nothing is ever allocated.
class SampleTally
{
public:
    // Distinct colours the tally keeps; a colour beyond them is not counted.
    static constexpr int kCapacity = 512;

    void clear()
    {
        for (int i = 0; i < count; ++i)
            buckets[entries[i].bucket] = kEmpty;
        count = 0;
    }

    void add(uint32_t colour)
    {
        uint32_t bucket = hash(colour);
        while (buckets[bucket] != kEmpty) {
            Entry& entry = entries[buckets[bucket]];
            if (entry.colour == colour) {
                ++entry.count;
                return;
            }
            bucket = (bucket + 1) & (kBuckets - 1);
        }
        if (count == kCapacity)
            return;
        buckets[bucket] = uint16_t(count);
        entries[count++] = Entry{colour, 1, uint16_t(bucket)};
    }

    // The colour counted most often; among equals the one counted first. 0 when empty.
    uint32_t mostFrequent() const
    {
        uint32_t colour = 0;
        uint32_t best = 0;
        for (int i = 0; i < count; ++i) {
            if (entries[i].count > best) {
                best = entries[i].count;
                colour = entries[i].colour;
            }
        }
        return colour;
    }

private:
    static constexpr uint32_t kBuckets = 2 * kCapacity; // a power of two, at most half full
    static constexpr uint16_t kEmpty = 0xFFFF;

    struct Entry
    {
        uint32_t colour;
        uint32_t count;
        uint16_t bucket;
    };

    static uint32_t hash(uint32_t colour)
    {
        return (colour * 0x9E3779B1u) >> (32 - std::countr_zero(kBuckets));
    }

    std::array<uint16_t, kBuckets> buckets = emptyBuckets();
    std::array<Entry, kCapacity> entries{};
    int count = 0;

    static constexpr std::array<uint16_t, kBuckets> emptyBuckets()
    {
        std::array<uint16_t, kBuckets> empty{};
        empty.fill(kEmpty);
        return empty;
    }
};

} // namespace Vonari
