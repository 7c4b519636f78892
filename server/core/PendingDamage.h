#pragma once

#include "base/MoveList.h"
#include "base/Region.h"
#include "base/ThreadCheck.h"

namespace Vonari {

// The damage and moves of the grabs since the frame pump last produced a frame, so that a grab
// whose frame could not be copied loses nothing. Keeps its storage when cleared. Capture
// thread only.
class PendingDamage
{
public:
    // Takes a newer grab's damage and moves. A move that reads pixels the earlier grabs
    // damaged is no copy any more: then every move held turns into damage.
    void add(const Region& newer, const MoveList& newerMoves);
    void clear();

    const Region& dirty() const { return damage; }
    const MoveList& moves() const { return held; }

private:
    Region damage;
    MoveList held;
    ThreadCheck sessionThread;
};

} // namespace Vonari
