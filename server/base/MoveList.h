#pragma once

#include "base/Rect.h"

#include <array>
#include <cstdint>

namespace Vonari {

class Region;

// One screen-to-screen copy. The destination is stored x first (unlike Rect); the source is
// the destination shifted back by (dx, dy).
struct Move
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t dx = 0;
    int32_t dy = 0;

    constexpr Rect destination() const { return {top, left, bottom, right}; }
    constexpr Rect source() const { return {top - dy, left - dx, bottom - dy, right - dx}; }
    constexpr bool isVoid() const { return destination().isEmpty() || (dx == 0 && dy == 0); }

    friend constexpr bool operator==(const Move&, const Move&) = default;
};

struct MoveList
{
    static constexpr int32_t kCapacity = 8;

    std::array<Move, kCapacity> moves{};
    int32_t count = 0;

    // Takes the moves of a newer frame into this accumulated list, chaining a move whose
    // source is an accumulated destination. False when the accumulated moves can no longer be
    // sent as copies; the caller then turns them into damage and empties the list.
    bool absorb(const MoveList& newer, const Region& damageSoFar);

    // Adds the destination and the source of every move.
    void addToRegion(Region& region) const;
};

} // namespace Vonari
