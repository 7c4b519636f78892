#include "encoders/ColorTally.h"

namespace Vonari {

ColorTally::ColorTally()
{
    reset();
}

void ColorTally::reset()
{
    numColors = 0;
    overflowed = false;
    buckets.fill(kNone);
}

// Moves the node's colour up from entry `from` past every entry of a strictly lower count,
// so that equal counts keep their order, and stores it there with its new count.
void ColorTally::place(uint16_t node, int32_t from, int32_t count)
{
    int32_t i = from;
    while (i > 0 && entries[size_t(i - 1)].count < count) {
        entries[size_t(i)] = entries[size_t(i - 1)];
        nodes[entries[size_t(i)].node].entry = uint16_t(i);
        --i;
    }
    entries[size_t(i)] = Entry{node, count};
    nodes[node].entry = uint16_t(i);
}

int32_t ColorTally::add(uint32_t colour, int32_t count)
{
    if (overflowed)
        return 0;
    uint16_t* link = &buckets[bucketOf(colour)];
    while (*link != kNone) {
        Node& node = nodes[*link];
        if (node.colour == colour) {
            place(*link, node.entry, entries[node.entry].count + count);
            return numColors;
        }
        link = &node.next;
    }
    if (numColors == kCapacity || numColors == maxColors) {
        numColors = 0;
        overflowed = true;
        return 0;
    }
    const uint16_t added = uint16_t(numColors);
    nodes[added] = Node{kNone, 0, colour};
    *link = added; // the tail of the colour's chain
    place(added, numColors, count);
    return ++numColors;
}

} // namespace Vonari
