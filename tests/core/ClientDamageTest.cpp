/*
 * Checks the account of what one client is owed: its pending request, the damaged rectangles and
 * the copies. Requests enter through takeRequest and frames through feedFrame; mergeDamage then
 * works out the rectangles to send, and resetDamage settles the account afterwards. Merging leaves
 * plain damage in place, so without the reset it would still be owed. Rectangles are written top,
 * left, bottom, right, with the last two exclusive.
 */
#include "support/DamageFeed.h"
#include "support/LogCapture.h"

#include "base/ThreadCheck.h"
#include "core/ClientDamage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

bool holds(const Region& region, const Rect& rect)
{
    // Looks for an identical rectangle; one that merely covers rect does not count.
    return std::find(region.rects.begin(), region.rects.end(), rect) != region.rects.end();
}

// A client that asked for an incremental update of area.
ClientDamage requesting(const Rect& area, bool logMerges = false)
{
    ClientDamage damage(logMerges);
    damage.takeRequest(true, area);
    return damage;
}

TEST(ClientDamage, ResetKeepsWhatLiesOutsideTheRequestAndTheCarried)
{
    const Rect frame{0, 0, 16, 16};
    ClientDamage damage = requesting(Rect{0, 0, 8, 16});
    feedFrame(damage, {{2, 2, 6, 6}, {10, 0, 20, 4}}, {}, 5);
    const std::vector<Rect> carried{{0, 12, 4, 16}};

    // The request covers rows 0 to 8, so {2, 2, 6, 6} is settled. {10, 0, 20, 4} lies below it and
    // stays, cut to the frame's 16 rows, and the carried rectangle is added to what is owed.
    damage.resetDamage(frame, carried, false);
    std::vector<Rect> left = damage.damage().rects;
    // Sorting frees the check from the order in the region. The tops, 0 and 10, differ, so one key
    // is enough.
    std::sort(left.begin(), left.end(), [](const Rect& a, const Rect& b) { return a.top < b.top; });
    EXPECT_EQ(left, (std::vector<Rect>{{0, 12, 4, 16}, {10, 0, 16, 4}}));
    // Times go in as microseconds and the age comes out in thousands of them: the frame was fed at
    // 5, and (1005 - 5) / 1000 is 1.
    EXPECT_EQ(damage.settleAge(1005), 1) << "microseconds since the oldest damage";
    EXPECT_EQ(damage.firstDamageTime(), 5) << "what is still owed keeps its age";

    // With true as the last argument the damage outside the request goes as well.
    damage.resetDamage(frame, {}, true);
    EXPECT_TRUE(damage.damage().isEmpty());
    // The age is still reported once after everything is settled, (2005 - 5) / 1000 = 2, and that
    // same call clears the start time. settleAge therefore has to follow resetDamage, and calling
    // it twice gives different answers.
    EXPECT_EQ(damage.settleAge(2005), 2);
    EXPECT_EQ(damage.firstDamageTime(), 0);
    EXPECT_EQ(damage.settleAge(3005), 0) << "nothing owed has no age";
}

TEST(ClientDamage, OwesWithinTheRequestWhatTouchesItsArea)
{
    struct Case
    {
        const char* name;
        std::vector<Rect> dirty;
        std::vector<Move> moves;
        bool owed;
    };
    // Edges that only meet do not touch: damage starting at row 8 is outside an area that ends at
    // row 8. A copy is judged by its destination, the first four fields of Move, so {0, 0, 4, 4}
    // is owed and {0, 8, 4, 12} is not.
    const Case kCases[] = {
        {"nothing", {}, {}, false},
        {"damage outside", {{8, 0, 12, 4}}, {}, false},
        {"damage reaching in", {{6, 2, 10, 4}}, {}, true},
        {"a copy onto the area", {}, {Move{0, 0, 4, 4, 0, 8}}, true},
        {"a copy from the area to outside", {}, {Move{0, 8, 4, 12, 0, -8}}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ClientDamage damage = requesting(Rect{0, 0, 8, 8});
        feedFrame(damage, c.dirty, c.moves);
        EXPECT_EQ(damage.owesWithinRequest(), c.owed);
    }
}

// Requests that meet before an answer: a full one is never made incremental by a later one.
TEST(ClientDamage, AFullRequestStaysFullUntilItIsAnswered)
{
    struct Request
    {
        bool incremental;
        Rect area;
    };
    struct Case
    {
        const char* name;
        std::vector<Request> requests;
        bool incremental;
        Rect area;
    };
    // When a full request is pending, a later incremental one widens the area to the union of
    // both, {0, 0, 16, 16}, and the result stays full. In the other two orders the later area
    // simply replaces the earlier one.
    const Case cases[] = {
        {"full then incremental", {{false, {0, 0, 8, 8}}, {true, {4, 4, 16, 16}}}, false,
         {0, 0, 16, 16}},
        {"incremental then full", {{true, {0, 0, 8, 8}}, {false, {4, 4, 16, 16}}}, false,
         {4, 4, 16, 16}},
        {"incremental twice", {{true, {0, 0, 8, 8}}, {true, {4, 4, 16, 16}}}, true,
         {4, 4, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientDamage damage;
        for (const Request& r : c.requests)
            damage.takeRequest(r.incremental, r.area);
        EXPECT_TRUE(damage.updateRequested());
        EXPECT_EQ(damage.incremental(), c.incremental);
        EXPECT_EQ(damage.requestArea(), c.area);
    }
}

TEST(MergeDamage, FullRequestSendsItsWholeAreaAndDropsTheCopies)
{
    ClientDamage damage = requesting(Rect{0, 0, 20, 30});
    feedFrame(damage, {{100, 100, 110, 110}}, {Move{0, 0, 10, 10, 5, 0}});
    std::vector<Rect> update;
    // The false argument asks for a full update, although the request was taken as incremental.
    // The whole area is sent from the current picture, so a copy within it has nothing left to
    // add.
    damage.mergeDamage(update, false);
    EXPECT_EQ(update, std::vector<Rect>{damage.requestArea()});
    EXPECT_EQ(damage.moves().count, 0);
}

TEST(MergeDamage, IncrementalRequestGetsTheDamageInsideItsArea)
{
    const Rect inside{10, 10, 20, 20};
    const Rect across{50, 90, 60, 150};
    const Rect outside{200, 200, 210, 210};
    ClientDamage damage = requesting(Rect{0, 0, 100, 100});
    feedFrame(damage, {inside, across, outside});
    const std::vector<Rect> before = damage.damage().rects;

    std::vector<Rect> update;
    damage.mergeDamage(update, true);
    std::sort(update.begin(), update.end(), [](const Rect& a, const Rect& b) { return a.top < b.top; });
    // The second rectangle is cut at the area's right edge, from 150 to 100, and the third lies
    // wholly outside.
    EXPECT_EQ(update, (std::vector<Rect>{inside, Rect{50, 90, 60, 100}}));
    EXPECT_EQ(damage.damage().rects, before) << "the update settles the damage, not the merge";

    damage.clearRequest();
    // The new area meets none of the damage still held, which ends at 210, so the client gets
    // nothing.
    damage.takeRequest(true, Rect{300, 300, 400, 400});
    update.clear();
    damage.mergeDamage(update, true);
    EXPECT_TRUE(update.empty());
}

TEST(MergeDamage, CopiesOutsideTheRequestAreaBecomeDamage)
{
    const Move inside{0, 20, 50, 30, 0, 10};
    const Move leaving{80, 80, 120, 90, 40, 0}; // its destination reaches past the area
    ClientDamage damage = requesting(Rect{0, 0, 100, 100});

    feedFrame(damage, {}, {inside});
    std::vector<Rect> update;
    damage.mergeDamage(update, true);
    // The destination lies wholly in the area, so the copy stays a copy and no pixels are needed.
    EXPECT_EQ(damage.moves().count, 1);
    EXPECT_TRUE(update.empty());

    feedFrame(damage, {}, {leaving});
    ASSERT_EQ(damage.moves().count, 2);
    // The new copy reaches row 120 and the area ends at 100. That one copy is enough to turn both
    // into damage, including the one the previous merge had kept.
    damage.mergeDamage(update, true);
    EXPECT_EQ(damage.moves().count, 0);
    EXPECT_TRUE(holds(damage.damage(), leaving.destination()));
    EXPECT_TRUE(holds(damage.damage(), inside.source()));
    EXPECT_FALSE(update.empty());
}

TEST(MergeDamage, LegacyClientsMergeWithMoreSlack)
{
    // Two rectangles two pixels apart whose union wastes 47 % of their area.
    const Rect wide{0, 0, 10, 20};
    const Rect below{12, 0, 22, 10};
    struct SlackCase
    {
        int32_t slack;
        size_t rects;
    };
    // The union {0, 0, 22, 20} has 440 pixels against 200 + 100 in the parts, and 140 / 300 is the
    // 47 % above. A slack of 35 keeps the two apart, and 60 lets them join.
    for (const SlackCase& slack : {SlackCase{35, 2}, SlackCase{60, 1}}) {
        SCOPED_TRACE(slack.slack);
        ClientDamage damage = requesting(Rect{0, 0, 100, 100});
        damage.setMergeSlack(slack.slack);
        feedFrame(damage, {wide, below});
        std::vector<Rect> update;
        damage.mergeDamage(update, true);
        EXPECT_EQ(update.size(), slack.rects);
    }
}

TEST(MergeDamage, LogsEachMergeWhenAsked)
{
    ClientDamage damage = requesting(Rect{0, 0, 1184, 1584}, true);
    // 150 rectangles of 8 x 8, each far from the others.
    std::vector<Rect> dirty;
    // The last square ends at row 908 and column 1408, inside the request, so nothing is clipped
    // and the input is 150 * 64 = 9600 pixels.
    for (int32_t row = 0; row < 10; ++row) {
        for (int32_t column = 0; column < 15; ++column)
            dirty.push_back({row * 100, column * 100, row * 100 + 8, column * 100 + 8});
    }
    feedFrame(damage, dirty);
    std::vector<Rect> update;
    // Capturing starts only now, because the match below must cover the complete error output of
    // the merge.
    LogCapture console;
    damage.mergeDamage(update, true);
    const std::string errors = console.errors();

    std::smatch fields;
    const std::regex line(
        R"(\[merge\] in rects=150 px=9600 -> out rects=(\d+) px=(\d+) \(\+(\d+)%\)\n)");
    ASSERT_TRUE(std::regex_match(errors, fields, line)) << errors;
    // Joining two neighbours costs 8 * 108 = 864 pixels for 128 damaged ones, yet the count must
    // still come down to 100 or fewer, however much area that wastes.
    EXPECT_LE(std::stoul(fields[1]), 100u);
    EXPECT_EQ(std::stoul(fields[1]), update.size());
    const long long pixels = std::stoll(fields[2]);
    // The logged growth is relative to the input pixels and cut to a whole percent, so the same
    // integer division is repeated here.
    EXPECT_EQ(std::stoll(fields[3]), (pixels - 9600) * 100 / 9600);
}

TEST(MergeDamage, SaysNothingUnlessAsked)
{
    ClientDamage damage = requesting(Rect{0, 0, 100, 100});
    feedFrame(damage, {{0, 0, 10, 10}});
    std::vector<Rect> update;
    LogCapture console;
    damage.mergeDamage(update, true);
    EXPECT_EQ(console.errors(), "");
}

// The waiting room sets a connection's damage up before the session thread starts, which owns
// it from then on: a call from any other thread is a fault the checking builds stop at once.
TEST(ClientDamageDeathTest, HandedToItsSessionThreadItIsThatThreadsOnly)
{
#if !VONARI_THREAD_CHECKS
    GTEST_SKIP() << "this build does not check threads";
#endif
    // The death test starts threads, and this style runs it in a freshly started process instead
    // of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ClientDamage damage;
            std::thread([&] {
                // With the HandOver alive, this thread may use the object without keeping it, so
                // the next thread can become the owner.
                ThreadCheck::HandOver handOver;
                damage.setMergeSlack(20);
            }).join();
            std::thread([&] {
                // This call has no HandOver, so its thread becomes the owner. The line printed
                // after it shows that the process got this far and died only at the last call,
                // made by the thread that built the object.
                damage.takeRequest(true, Rect{0, 0, 8, 8});
                std::fprintf(stderr, "the session thread took it\n");
            }).join();
            damage.takeRequest(true, Rect{0, 0, 8, 8});
        },
        "the session thread took it\nClientDamage: called from a thread other than its own\n");
}

} // namespace
} // namespace Vonari
