/*
 * Checks how captured frames become what a session owes its client, and how scratch rectangle
 * lists are reused. Scripted turns go to a capture that the pump owns; a test waits until the pump
 * has the frames, then fetches, which hands their damage and moves to ClientDamage. Moves stay
 * moves for a client that can copy, and become damage for one that cannot or when the session
 * falls too far behind.
 */
#include "support/DamageFeed.h"
#include "support/FlightTestReader.h"
#include "support/ScriptedCapture.h"

#include "core/ClientDamage.h"
#include "core/FramePump.h"
#include "core/HeldFrame.h"
#include "core/IProtocol.h"
#include "core/ScratchRects.h"
#include "core/SessionWake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

// A session's intake of frames on the test thread: the frame it holds, collected from a pump
// that plays scripted turns, and the damage and moves it then owes its client.

namespace Vonari {
namespace {

// Rect lists top, left, bottom, right, so this is 64 wide and 48 high; Move puts left before top.
constexpr Rect kFrame{0, 0, 48, 64};
constexpr int64_t kPatienceUs = 5'000'000;

class FrameIntake
{
public:
    // copies: the client listed CopyRect, so moves are kept as moves.
    FrameIntake(std::vector<ScriptedCapture::Turn> turns, bool copies) : clientCopies(copies)
    {
        auto capture = std::make_unique<ScriptedCapture>();
        // Taken before the capture moves into the pump, which leaves the unique_ptr empty; tests
        // still change the script through it.
        scripted = capture.get();
        for (ScriptedCapture::Turn& turn : turns)
            scripted->push(std::move(turn));
        pump.setCapture(std::move(capture));
    }

    // What the session does with a newer frame, when the pump has one.
    bool fetch()
    {
        if (!held.fetch())
            return false;
        damage.addFrame(held.handOff(), clientCopies);
        return true;
    }

    const bool clientCopies;
    FramePump pump{Clock::steady()};
    ScriptedCapture* scripted = nullptr; // owned by the pump
    SessionWake wake;
    // Built from pump and wake, so it must stay declared after them; it is then also destroyed
    // first.
    HeldFrame held{&pump, wake, IProtocol::kDefaultFrameIntervalUs};
    ClientDamage damage;
};

bool holds(const Region& region, const Rect& rect)
{
    return std::find(region.rects.begin(), region.rects.end(), rect) != region.rects.end();
}

TEST(FetchFrame, TakesTheNewestFrameWithEverythingPublishedSinceTheLast)
{
    const Rect first{0, 0, 1, 64};
    const Rect second{40, 0, 48, 16};
    // Ten rows down, from rows 10 to 20 into 20 to 30, away from both damaged areas.
    const Move move{0, 20, 64, 30, 0, 10};
    for (const bool copyRectOk : {false, true}) {
        SCOPED_TRACE(copyRectOk ? "client copies" : "client cannot copy");
        ScriptedCapture::Turn withMove;
        withMove.damage.add(second);
        withMove.moves.moves[0] = move;
        withMove.moves.count = 1;
        FrameIntake intake({ScriptedCapture::damagedRow(0), withMove}, copyRectOk);
        const ClientDamage& damage = intake.damage;
        ASSERT_TRUE(intake.pump.waitForFrame(1, kPatienceUs));

        ASSERT_TRUE(intake.fetch());
        const Image& frame = intake.held.view();
        EXPECT_EQ(frame.width, 64);
        EXPECT_EQ(frame.height, 48);
        EXPECT_EQ(ScriptedCapture::grabNumber(frame), 2u) << "the newest frame";
        EXPECT_TRUE(holds(damage.damage(), first));
        EXPECT_TRUE(holds(damage.damage(), second));
        EXPECT_NE(damage.firstDamageTime(), 0u);
        EXPECT_FALSE(damage.fullRefresh());
        if (copyRectOk) {
            ASSERT_EQ(damage.moves().count, 1);
            EXPECT_EQ(damage.moves().moves[0], move);
        } else {
            // Without copying, the destination rows 20 to 30 are owed as damage, and so are the
            // source rows 10 to 20.
            EXPECT_EQ(damage.moves().count, 0);
            EXPECT_TRUE(holds(damage.damage(), move.destination()));
            EXPECT_TRUE(holds(damage.damage(), move.source()));
        }

        const uint64_t firstDamage = damage.firstDamageTime();
        EXPECT_FALSE(intake.fetch()) << "nothing newer";
        EXPECT_EQ(damage.firstDamageTime(), firstDamage);
    }
}

TEST(FetchFrame, SessionThatFellBehindRefreshesEverything)
{
    FrameIntake intake({ScriptedCapture::damagedRow(0)}, true);
    ASSERT_TRUE(intake.pump.waitForFrame(0, kPatienceUs));
    ASSERT_TRUE(intake.fetch());
    ClientDamage& damage = intake.damage;
    // Leaves a copy pending, so the refresh has a move to turn into damage.
    feedFrame(damage, {}, {Move{0, 20, 64, 30, 0, 10}});

    // More frames than the pump keeps records of.
    intake.scripted->setIdle(ScriptedCapture::damagedRow(5));
    intake.held.setInterval(500);
    const uint64_t held = intake.held.subscription().lastSerial;
    // At 500 microseconds a frame, 300 frames take about 150 ms, well within the five seconds of
    // patience.
    ASSERT_TRUE(intake.pump.waitForFrame(held + 300, kPatienceUs));
    FlightTestReader reader;
    ASSERT_TRUE(intake.fetch());
    EXPECT_TRUE(damage.fullRefresh());
    EXPECT_EQ(damage.moves().count, 0) << "held copies become damage";
    EXPECT_TRUE(holds(damage.damage(), Rect{20, 0, 30, 64}));
    const std::vector<FlightRecord> records = reader.drain();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const FlightRecord& record) {
        return record.kind == uint16_t(FlightKind::Refresh) && record.value == 0;
    }));
}

TEST(ScratchRects, KeepTheirStorageUnlessABurstGrewItLarge)
{
    struct TrimCase
    {
        size_t capacity;
        size_t after;
    };
    // Room for up to 512 entries is kept; from 513 on it is cut to 256.
    constexpr TrimCase kCases[] = {{0, 0}, {100, 100}, {512, 512}, {513, 256}, {5000, 256}};
    for (const TrimCase& trim : kCases) {
        SCOPED_TRACE(trim.capacity);
        std::vector<Rect> list;
        list.reserve(trim.capacity);
        // Never resizes past the reserved room, so the list gets entries to drop without its
        // capacity changing.
        list.resize(std::min<size_t>(trim.capacity, 3));
        emptyScratchRects(list);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.capacity(), trim.after);
    }
}

TEST(ScratchRects, OneListPerThread)
{
    std::vector<Rect>& mine = emptiedScratchRects();
    mine.push_back(kFrame);
    // The second call empties the very list that mine refers to, so entries do not survive another
    // call on the same thread.
    EXPECT_EQ(&emptiedScratchRects(), &mine);
    EXPECT_TRUE(mine.empty());
    const std::vector<Rect>* other = nullptr;
    std::thread([&] { other = &emptiedScratchRects(); }).join();
    // Only the address is compared, since the other thread has ended; mine is alive throughout, so
    // a separate list cannot share its address.
    EXPECT_NE(other, &mine);
}

} // namespace
} // namespace Vonari
