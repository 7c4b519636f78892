/*
 * Checks how a list of screen moves absorbs the moves of a newer frame and how it turns into
 * damage when it is no longer used as moves. Tables of held and newer moves go through absorb
 * together with earlier damage, and the result is compared in order. A move names its destination
 * and the offset that brought it there, so its source is the destination minus the offset.
 */
#include "base/MoveList.h"

#include "base/Region.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace Vonari {

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of Move
// and outside the unnamed one; otherwise failures print raw bytes.
void PrintTo(const Move& m, std::ostream* os)
{
    *os << "{l" << m.left << " t" << m.top << " r" << m.right << " b" << m.bottom << " dx" << m.dx
        << " dy" << m.dy << "}";
}

namespace {

using Moves = std::vector<Move>;
using Rects = std::vector<Rect>;

// Writes without a bounds check, so the moves given must fit the list's fixed array.
MoveList listOf(const Moves& moves)
{
    MoveList list;
    for (const Move& move : moves)
        list.moves[list.count++] = move;
    return list;
}

// Trusts the count; with one outside the array the end iterator would be invalid.
Moves heldMoves(const MoveList& list)
{
    return Moves(list.moves.begin(), list.moves.begin() + list.count);
}

// Moves 10 x 10 blocks 100 pixels right, one block per row band: none reads another's output.
Moves distinctMoves(int count)
{
    Moves moves;
    for (int32_t i = 0; i < count; ++i)
        moves.push_back({100, i * 20, 110, i * 20 + 10, 100, 0});
    return moves;
}

// Mind the two orders: a move is left, top, right, bottom, dx, dy, but a damage rectangle is top,
// left, bottom, right.
struct AbsorbCase
{
    const char* name;
    Moves held;
    Moves newer;
    Rects damage;
    bool absorbed;
    Moves expectedHeld;     // checked only when absorbed
};

// In the chaining case the held move brought x 10 to 20 and the newer one 20 to 30, giving one
// move from 10 to 30 with dx 20. The void moves come with damage over their whole surroundings,
// which would make absorb fail if they were not skipped first.
const AbsorbCase kAbsorbCases[] = {
    {"a new move is appended", {}, {{20, 0, 30, 10, 10, 0}}, {}, true, {{20, 0, 30, 10, 10, 0}}},
    {"a move from a held destination chains into it", {{20, 0, 30, 10, 10, 0}},
     {{30, 0, 40, 10, 10, 0}}, {}, true, {{30, 0, 40, 10, 20, 0}}},
    {"chained offsets add on both axes", {{0, 20, 10, 30, 0, 10}}, {{5, 20, 15, 30, 5, 0}}, {},
     true, {{5, 20, 15, 30, 5, 10}}},
    {"a source overlapping earlier damage fails", {}, {{20, 0, 30, 10, 10, 0}},
     {{5, 15, 6, 16}}, false, {}},
    {"damage touching the source's edge is no obstacle", {}, {{20, 0, 30, 10, 10, 0}},
     {{0, 20, 10, 30}}, true, {{20, 0, 30, 10, 10, 0}}},
    {"void moves are skipped", {},
     {{0, 0, 10, 10, 0, 0}, {10, 10, 10, 20, 5, 5}}, {{-100, -100, 100, 100}}, true, {}},
    {"the eighth move fits", distinctMoves(7), {distinctMoves(8)[7]}, {}, true, distinctMoves(8)},
    {"a ninth distinct move fails", distinctMoves(8), {distinctMoves(9)[8]}, {}, false, {}},
    {"a held source overwritten by another held move fails", {{20, 0, 30, 10, 10, 0}},
     {{10, 0, 20, 10, -50, 0}}, {}, false, {}},
};

TEST(MoveListTest, AbsorbChainsKeepsOrGivesUp)
{
    for (const AbsorbCase& c : kAbsorbCases) {
        SCOPED_TRACE(c.name);
        MoveList held = listOf(c.held);
        Region damage;
        damage.rects = c.damage;
        ASSERT_EQ(held.absorb(listOf(c.newer), damage), c.absorbed);
        EXPECT_LE(held.count, MoveList::kCapacity);
        if (c.absorbed) {
            EXPECT_EQ(heldMoves(held), c.expectedHeld);
        }
    }
}

TEST(MoveListTest, DraggingThroughThreeFramesDamagesOnlyBothEnds)
{
    // A window 10 x 10 dragged right by 10 pixels per frame.
    MoveList held;
    const Region noDamage;
    for (int32_t frame = 1; frame <= 3; ++frame) {
        // Each frame's source is the previous frame's destination, so three moves by 10 chain into
        // one by 30.
        const MoveList newer = listOf({{frame * 10, 0, frame * 10 + 10, 10, 10, 0}});
        ASSERT_TRUE(held.absorb(newer, noDamage)) << "frame " << frame;
    }
    ASSERT_EQ(heldMoves(held), (Moves{{30, 0, 40, 10, 30, 0}}));

    Region damage;
    held.addToRegion(damage);
    // The destination comes first, then the source; the positions passed in between need no
    // damage.
    EXPECT_EQ(damage.rects, (Rects{{0, 30, 10, 40}, {0, 0, 10, 10}}));
}

TEST(MoveListTest, AddToRegionSkipsEmptyRectangles)
{
    // The first source is left 20 - 10 = 10 and top 0 - 5 = -5. The second move has equal left and
    // right, so neither of its rectangles is added.
    const MoveList list = listOf({{20, 0, 30, 10, 10, 5}, {5, 5, 5, 9, 1, 1}});
    Region damage;
    list.addToRegion(damage);
    EXPECT_EQ(damage.rects, (Rects{{0, 20, 10, 30}, {-5, 10, 5, 20}}));
}

TEST(MoveListTest, AnOutOfRangeCountReadsNoFurtherThanTheArray)
{
    MoveList newer = listOf(distinctMoves(8));
    // A count of 1000 is taken as the full eight and one of -3 as none, so neither reads outside
    // the array.
    newer.count = 1000;
    MoveList held;
    EXPECT_TRUE(held.absorb(newer, Region{}));
    EXPECT_EQ(held.count, 8);

    Region damage;
    held.count = -3;
    held.addToRegion(damage);
    EXPECT_TRUE(damage.isEmpty());
}

} // namespace
} // namespace Vonari
