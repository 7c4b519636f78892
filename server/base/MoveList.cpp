#include "base/MoveList.h"

#include "base/Region.h"

#include <algorithm>

namespace Vonari {

namespace {

int32_t clampedCount(const MoveList& list)
{
    return std::clamp(list.count, int32_t(0), MoveList::kCapacity);
}

} // namespace

bool MoveList::absorb(const MoveList& newer, const Region& damageSoFar)
{
    count = clampedCount(*this);
    const int32_t newerCount = clampedCount(newer);
    for (int32_t n = 0; n < newerCount; ++n) {
        const Move& move = newer.moves[n];
        if (move.isVoid())
            continue;
        const Rect source = move.source();
        // The client no longer holds the source pixels.
        for (const Rect& damaged : damageSoFar.rects) {
            if (source.intersects(damaged))
                return false;
        }
        const auto heldEnd = moves.begin() + count;
        const auto held = std::find_if(moves.begin(), heldEnd,
                                       [&](const Move& m) { return m.destination() == source; });
        if (held != heldEnd) {
            held->left = move.left;
            held->top = move.top;
            held->right = move.right;
            held->bottom = move.bottom;
            held->dx += move.dx;
            held->dy += move.dy;
        } else if (count >= kCapacity) {
            return false;
        } else {
            moves[count++] = move;
        }
    }
    // A copy that reads what another copy of the same update writes would depend on order.
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t j = 0; j < count; ++j) {
            if (i != j && moves[i].source().intersects(moves[j].destination()))
                return false;
        }
    }
    return true;
}

void MoveList::addToRegion(Region& region) const
{
    const int32_t heldCount = clampedCount(*this);
    for (int32_t i = 0; i < heldCount; ++i) {
        const Rect destination = moves[i].destination();
        const Rect source = moves[i].source();
        if (!destination.isEmpty())
            region.add(destination);
        if (!source.isEmpty())
            region.add(source);
    }
}

} // namespace Vonari
