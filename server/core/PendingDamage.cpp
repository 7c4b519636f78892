/*
 * Merges the damage and moves of successive grabs into one running total until it is cleared.
 */
#include "core/PendingDamage.h"

namespace Vonari {

void PendingDamage::add(const Region& newer, const MoveList& newerMoves)
{
    sessionThread.check("PendingDamage");
    if (!held.absorb(newerMoves, damage)) {
        held.addToRegion(damage);
        newerMoves.addToRegion(damage);
        // Emptied only after its moves became damage, or they would be lost.
        held = {};
    }
    damage.rects.insert(damage.rects.end(), newer.rects.begin(), newer.rects.end());
    damage.compactIfDue();
}

void PendingDamage::clear()
{
    sessionThread.check("PendingDamage");
    damage.clear();
    held = {};
}

} // namespace Vonari
