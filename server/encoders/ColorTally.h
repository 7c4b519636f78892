#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace Vonari {

// Counts of a tile's colours, for picking its background and palette: read back in
// descending order of count, and among equal counts the colour that reached its count first
// comes first. Adding is a hash look-up; the order is worked out once, at the first read after
// an add. Nothing is allocated after construction.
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
    uint32_t colour(int32_t i) const { return nodes[ranked(i)].colour; }
    int32_t count(int32_t i) const { return nodes[ranked(i)].count; }
    // colour(0), found without ordering the rest; numColors above 0.
    uint32_t mostFrequent() const;
    // count(0), kept up as colours are added; 0 after a reset.
    int32_t topCount() const { return top; }

private:
    static constexpr uint32_t kSlots = 2 * kCapacity; // a power of two, at most half full
    static_assert(std::has_single_bit(kSlots));
    static constexpr uint16_t kNone = 0xFFFF;

    // Node k holds the k-th colour added; lastAdd orders equal counts.
    struct Node
    {
        uint32_t colour;
        int32_t count;
        uint32_t lastAdd;
        uint16_t slot;
    };

    static uint32_t slotOf(uint32_t colour)
    {
        return (colour * 0x9E3779B1u) >> (32 - std::countr_zero(kSlots));
    }
    uint16_t ranked(int32_t i) const
    {
        if (!ordered)
            order();
        return ranks[size_t(i)];
    }
    void order() const;
    // Whether node a reads before node b.
    bool ahead(uint16_t a, uint16_t b) const
    {
        const Node& x = nodes[a];
        const Node& y = nodes[b];
        return x.count != y.count ? x.count > y.count : x.lastAdd < y.lastAdd;
    }

    std::array<uint16_t, kSlots> places; // node of each colour, open addressed
    std::array<Node, kCapacity> nodes;
    int32_t held = 0; // nodes in use, kept through an overflow until the reset clears them
    uint32_t adds = 0;
    int32_t top = 0;
    bool overflowed = false;
    // The nodes in read order, worked out from the counts when first read.
    mutable std::array<uint16_t, kCapacity> ranks;
    mutable bool ordered = true;
};

} // namespace Vonari
