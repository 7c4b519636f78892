#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vonari {

// A fixed table of colours kept in descending order of count, for picking a tile's background
// and a palette. Ties keep the order in which colours arrived. Nothing is allocated after
// construction.
struct ColorTally
{
    static constexpr int32_t kCapacity = 256;

    // Most colours the table may hold; set by its user after each reset.
    int32_t maxColors = 0;
    // Colours held: 0 after a reset and after an overflow.
    int32_t numColors = 0;

    ColorTally();

    void reset();
    // Adds count to the colour's tally. Answers the number of colours held, or 0 when the
    // colour would be one more than the table may hold; an overflowed table answers 0 to
    // everything until its next reset.
    int32_t add(uint32_t colour, int32_t count);

    // Entry i in descending count order, 0 the most frequent; i below numColors.
    uint32_t colour(int32_t i) const { return nodes[entries[i].node].colour; }
    int32_t count(int32_t i) const { return entries[i].count; }

private:
    static constexpr uint16_t kNone = 0xFFFF;

    struct Entry
    {
        uint16_t node;
        int32_t count;
    };
    // Node k holds the k-th colour added; entry follows the colour as it moves.
    struct Node
    {
        uint16_t next;
        uint16_t entry;
        uint32_t colour;
    };

    static uint32_t bucketOf(uint32_t colour) { return ((colour >> 13) ^ colour) & 0xFF; }
    void place(uint16_t node, int32_t from, int32_t count);

    std::array<Entry, kCapacity> entries;
    std::array<uint16_t, 256> buckets; // the first node of each hash chain
    std::array<Node, kCapacity> nodes;
    bool overflowed = false;
};

} // namespace Vonari
