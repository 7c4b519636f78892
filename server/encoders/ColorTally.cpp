/*
 * Tallies colours in an open-addressed hash table whose slots hold indices into a dense array of
 * nodes. Each add probes from the colour's hashed slot, then raises the node it finds or appends a
 * new one, and marks the ranking stale. A colour past the limit shuts the table until reset.
 */
#include "encoders/ColorTally.h"

#include <algorithm>

namespace Vonari {

ColorTally::ColorTally()
{
    // The fill is needed once, since reset clears only the slots of held nodes and none are held
    // yet.
    places.fill(kNone);
    reset();
}

void ColorTally::reset()
{
    // Only the places in use are cleared: most tiles hold a few colours.
    for (int32_t i = 0; i < held; ++i)
        places[nodes[size_t(i)].slot] = kNone;
    held = 0;
    numColors = 0;
    adds = 0;
    top = 0;
    overflowed = false;
    ordered = true;
}

int32_t ColorTally::add(uint32_t colour, int32_t count)
{
    if (overflowed)
        return 0;
    ordered = false;
    ++adds;
    uint32_t slot = slotOf(colour);
    for (uint16_t node = places[slot]; node != kNone; node = places[slot]) {
        Node& entry = nodes[node];
        if (entry.colour == colour) {
            entry.count += count;
            // The stamp moves with every add: after A, B, B, A, one each, both count 2, but B's
            // stamp is 3 and A's is 4, so B ranks first.
            entry.lastAdd = adds;
            top = std::max(top, entry.count);
            return numColors;
        }
        // Wraps from slot 511 to 0; the probe ends because at least half the slots stay empty.
        slot = (slot + 1) & (kSlots - 1);
    }
    if (held == kCapacity || held == maxColors) {
        numColors = 0;
        overflowed = true;
        return 0;
    }
    places[slot] = uint16_t(held);
    nodes[size_t(held)] = Node{colour, count, adds, uint16_t(slot)};
    top = std::max(top, count);
    numColors = ++held;
    return held;
}

void ColorTally::order() const
{
    for (int32_t i = 0; i < numColors; ++i)
        ranks[size_t(i)] = uint16_t(i);
    std::sort(ranks.begin(), ranks.begin() + numColors,
              [this](uint16_t a, uint16_t b) { return ahead(a, b); });
    ordered = true;
}

uint32_t ColorTally::mostFrequent() const
{
    uint16_t best = 0;
    for (uint16_t node = 1; node < uint16_t(numColors); ++node) {
        if (ahead(node, best))
            best = node;
    }
    return nodes[best].colour;
}

} // namespace Vonari
