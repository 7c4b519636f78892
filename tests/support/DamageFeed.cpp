/*
 * Packs one frame's rectangles and moves into a FrameHandOff and adds it to a client's damage.
 */
#include "support/DamageFeed.h"

#include "core/FrameHandOff.h"

#include <gtest/gtest.h>

namespace Vonari {

void feedFrame(ClientDamage& damage, const std::vector<Rect>& dirty,
               const std::vector<Move>& moves, int64_t publishedNs)
{
    FrameHandOff handOff;
    handOff.publishedNs = publishedNs;
    for (const Rect& rect : dirty)
        handOff.dirty.add(rect);
    // The loop below writes without a bound; too long a list returns here, before damage is
    // touched.
    ASSERT_LE(moves.size(), size_t(MoveList::kCapacity));
    for (const Move& move : moves)
        handOff.moves.moves[size_t(handOff.moves.count++)] = move;
    damage.addFrame(handOff, true);
}

} // namespace Vonari
