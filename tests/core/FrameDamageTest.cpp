#include "support/FlightTestReader.h"
#include "support/FreshProcess.h"
#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"

#include "core/ScratchRects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// fetchFrame and mergeDamage run on the test thread, on a protocol whose session never starts.

namespace Vonari {
namespace {

constexpr Rect kFrame{0, 0, 48, 64};
constexpr int64_t kPatienceUs = 5'000'000;

// A harness whose pump plays the turns, then stands still.
ScriptedCapture* playTurns(SessionHarness& harness, std::vector<ScriptedCapture::Turn> turns)
{
    auto capture = std::make_unique<ScriptedCapture>();
    ScriptedCapture* scripted = capture.get();
    for (ScriptedCapture::Turn& turn : turns)
        scripted->push(std::move(turn));
    harness.pump.setCapture(std::move(capture));
    return scripted;
}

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
        SessionHarness harness(false);
        RfbProtocol& protocol = *harness.protocol;
        protocol.copyRectOk = copyRectOk;
        ScriptedCapture::Turn withMove;
        withMove.damage.add(second);
        withMove.moves.moves[0] = move;
        withMove.moves.count = 1;
        playTurns(harness, {ScriptedCapture::damagedRow(0), withMove});
        ASSERT_TRUE(harness.pump.waitForFrame(1, kPatienceUs));

        ASSERT_TRUE(protocol.fetchFrame());
        EXPECT_EQ(protocol.frameView.width, 64);
        EXPECT_EQ(protocol.frameView.height, 48);
        EXPECT_EQ(ScriptedCapture::grabNumber(protocol.frameView), 2u) << "the newest frame";
        EXPECT_TRUE(holds(protocol.damage, first));
        EXPECT_TRUE(holds(protocol.damage, second));
        EXPECT_NE(protocol.firstDamageTime, 0u);
        EXPECT_FALSE(protocol.fullRefresh);
        if (copyRectOk) {
            ASSERT_EQ(protocol.moves.count, 1);
            EXPECT_EQ(protocol.moves.moves[0], move);
        } else {
            EXPECT_EQ(protocol.moves.count, 0);
            EXPECT_TRUE(holds(protocol.damage, move.destination()));
            EXPECT_TRUE(holds(protocol.damage, move.source()));
        }

        const uint64_t firstDamage = protocol.firstDamageTime;
        EXPECT_FALSE(protocol.fetchFrame()) << "nothing newer";
        EXPECT_EQ(protocol.firstDamageTime, firstDamage);
    }
}

TEST(FetchFrame, SessionThatFellBehindRefreshesEverything)
{
    SessionHarness harness(false);
    RfbProtocol& protocol = *harness.protocol;
    protocol.copyRectOk = true;
    ScriptedCapture* capture = playTurns(harness, {ScriptedCapture::damagedRow(0)});
    ASSERT_TRUE(harness.pump.waitForFrame(0, kPatienceUs));
    ASSERT_TRUE(protocol.fetchFrame());
    protocol.moves.moves[0] = Move{0, 20, 64, 30, 0, 10};
    protocol.moves.count = 1;

    // More frames than the pump keeps records of.
    capture->setIdle(ScriptedCapture::damagedRow(5));
    protocol.setFrameInterval(500);
    ASSERT_TRUE(harness.pump.waitForFrame(protocol.subscription.lastSerial + 300, kPatienceUs));
    FlightTestReader reader;
    ASSERT_TRUE(protocol.fetchFrame());
    EXPECT_TRUE(protocol.fullRefresh);
    EXPECT_EQ(protocol.moves.count, 0) << "held copies become damage";
    EXPECT_TRUE(holds(protocol.damage, Rect{20, 0, 30, 64}));
    const std::vector<FlightRecord> records = reader.drain();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const FlightRecord& record) {
        return record.kind == uint16_t(FlightKind::Refresh) && record.value == 0;
    }));
}

TEST(MergeDamage, FullRequestSendsItsWholeAreaAndDropsTheCopies)
{
    SessionHarness harness(false);
    RfbProtocol& protocol = *harness.protocol;
    protocol.requestArea = Rect{0, 0, 20, 30};
    protocol.damage.add({100, 100, 110, 110});
    protocol.moves.moves[0] = Move{0, 0, 10, 10, 5, 0};
    protocol.moves.count = 1;
    std::vector<Rect> update;
    protocol.mergeDamage(update, false);
    EXPECT_EQ(update, std::vector<Rect>{protocol.requestArea});
    EXPECT_EQ(protocol.moves.count, 0);
}

TEST(MergeDamage, IncrementalRequestGetsTheDamageInsideItsArea)
{
    SessionHarness harness(false);
    RfbProtocol& protocol = *harness.protocol;
    protocol.requestArea = Rect{0, 0, 100, 100};
    const Rect inside{10, 10, 20, 20};
    const Rect across{50, 90, 60, 150};
    const Rect outside{200, 200, 210, 210};
    for (const Rect& rect : {inside, across, outside})
        protocol.damage.add(rect);
    const std::vector<Rect> before = protocol.damage.rects;

    std::vector<Rect> update;
    protocol.mergeDamage(update, true);
    std::sort(update.begin(), update.end(), [](const Rect& a, const Rect& b) { return a.top < b.top; });
    EXPECT_EQ(update, (std::vector<Rect>{inside, Rect{50, 90, 60, 100}}));
    EXPECT_EQ(protocol.damage.rects, before) << "the update settles the damage, not the merge";

    protocol.requestArea = Rect{300, 300, 400, 400};
    update.clear();
    protocol.mergeDamage(update, true);
    EXPECT_TRUE(update.empty());
}

TEST(MergeDamage, CopiesOutsideTheRequestAreaBecomeDamage)
{
    SessionHarness harness(false);
    RfbProtocol& protocol = *harness.protocol;
    protocol.requestArea = Rect{0, 0, 100, 100};
    const Move inside{0, 20, 50, 30, 0, 10};
    const Move leaving{80, 80, 120, 90, 40, 0}; // its destination reaches past the area

    protocol.moves.moves[0] = inside;
    protocol.moves.count = 1;
    std::vector<Rect> update;
    protocol.mergeDamage(update, true);
    EXPECT_EQ(protocol.moves.count, 1);
    EXPECT_TRUE(update.empty());

    protocol.moves.moves[1] = leaving;
    protocol.moves.count = 2;
    protocol.mergeDamage(update, true);
    EXPECT_EQ(protocol.moves.count, 0);
    EXPECT_TRUE(holds(protocol.damage, leaving.destination()));
    EXPECT_TRUE(holds(protocol.damage, inside.source()));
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
    for (const SlackCase& slack : {SlackCase{35, 2}, SlackCase{60, 1}}) {
        SCOPED_TRACE(slack.slack);
        SessionHarness harness(false);
        RfbProtocol& protocol = *harness.protocol;
        protocol.requestArea = Rect{0, 0, 100, 100};
        protocol.mergeSlack = slack.slack;
        protocol.damage.add(wide);
        protocol.damage.add(below);
        std::vector<Rect> update;
        protocol.mergeDamage(update, true);
        EXPECT_EQ(update.size(), slack.rects);
    }
}

TEST(MergeDamage, LogsEachMergeWhenAsked)
{
    runInFreshProcess([] {
        setenv("VO_DAMAGE_LOG", "", 1);
        SessionHarness harness(false);
        RfbProtocol& protocol = *harness.protocol;
        protocol.requestArea = Rect{0, 0, 1184, 1584};
        // 150 rectangles of 8 x 8, each far from the others.
        for (int32_t row = 0; row < 10; ++row) {
            for (int32_t column = 0; column < 15; ++column)
                protocol.damage.add({row * 100, column * 100, row * 100 + 8, column * 100 + 8});
        }
        std::vector<Rect> update;
        testing::internal::CaptureStderr();
        protocol.mergeDamage(update, true);
        const std::string errors = testing::internal::GetCapturedStderr();

        std::smatch fields;
        const std::regex line(
            R"(\[merge\] in rects=150 px=9600 -> out rects=(\d+) px=(\d+) \(\+(\d+)%\)\n)");
        ASSERT_TRUE(std::regex_match(errors, fields, line)) << errors;
        EXPECT_LE(std::stoul(fields[1]), 100u);
        EXPECT_EQ(std::stoul(fields[1]), update.size());
        const long long pixels = std::stoll(fields[2]);
        EXPECT_EQ(std::stoll(fields[3]), (pixels - 9600) * 100 / 9600);
    });
}

TEST(MergeDamage, SaysNothingUnlessAsked)
{
    if (std::getenv("VO_DAMAGE_LOG") != nullptr)
        GTEST_SKIP() << "VO_DAMAGE_LOG is set for this run";
    SessionHarness harness(false);
    RfbProtocol& protocol = *harness.protocol;
    protocol.requestArea = Rect{0, 0, 100, 100};
    protocol.damage.add({0, 0, 10, 10});
    std::vector<Rect> update;
    testing::internal::CaptureStderr();
    protocol.mergeDamage(update, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ScratchRects, KeepTheirStorageUnlessABurstGrewItLarge)
{
    struct TrimCase
    {
        size_t capacity;
        size_t after;
    };
    constexpr TrimCase kCases[] = {{0, 0}, {100, 100}, {512, 512}, {513, 256}, {5000, 256}};
    for (const TrimCase& trim : kCases) {
        SCOPED_TRACE(trim.capacity);
        std::vector<Rect> list;
        list.reserve(trim.capacity);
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
    EXPECT_EQ(&emptiedScratchRects(), &mine);
    EXPECT_TRUE(mine.empty());
    const std::vector<Rect>* other = nullptr;
    std::thread([&] { other = &emptiedScratchRects(); }).join();
    EXPECT_NE(other, &mine);
}

} // namespace
} // namespace Vonari
