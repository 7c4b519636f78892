#include "core/FramePump.h"

#include "base/FlightKind.h"
#include "support/FlightTestReader.h"
#include "support/ManualClock.h"
#include "support/CursorlessCapture.h"
#include "support/ScriptedCapture.h"
#include "support/ThreadCount.h"
#include "support/WaitUntil.h"
#include "windows/TimerResolution.h"
#include "core/CaptureLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

using Turn = ScriptedCapture::Turn;

constexpr uint64_t kIntervalUs = 16'667;
constexpr int64_t kDayUs = 86'400'000'000;

// A session's side of the pump: its registration and its latest hand-off.
struct Subscriber
{
    Subscriber(FramePump& framePump, uint64_t intervalUs) : pump(framePump)
    {
        pump.subscribe(&subscription, intervalUs);
    }
    ~Subscriber() { pump.unsubscribe(&subscription); }

    FrameHandOff& collect() { return pump.collect(handOff, subscription.lastSerial); }

    FramePump& pump;
    FrameSubscription subscription;
    FrameHandOff handOff;
};

std::vector<int32_t> damagedRows(const Region& region)
{
    std::vector<int32_t> rows;
    for (const Rect& rect : region.rects) {
        for (int32_t row = rect.top; row < rect.bottom; ++row)
            rows.push_back(row);
    }
    return rows;
}

std::vector<int32_t> rowRange(int32_t first, int32_t last)
{
    std::vector<int32_t> rows;
    for (int32_t row = first; row <= last; ++row)
        rows.push_back(row);
    return rows;
}

Turn movedTurn(const Move& move, const Region& damage = {})
{
    Turn turn;
    turn.damage = damage;
    turn.moves.moves[0] = move;
    turn.moves.count = 1;
    return turn;
}

// A pump on a clock that only the test moves, so that every capture turn happens exactly
// when the test says.
class FramePumpTest : public testing::Test
{
protected:
    ~FramePumpTest() override { pump.setCapture(nullptr); }

    ScriptedCapture& startCapture()
    {
        auto plugin = std::make_unique<ScriptedCapture>();
        capture = plugin.get();
        pump.setCapture(std::move(plugin));
        return *capture;
    }

    // Moves the clock on and lets the capture thread do what became due.
    void step(int64_t microseconds = kIntervalUs)
    {
        clock.advance(microseconds * 1000);
        ASSERT_TRUE(clock.settle());
    }

    int64_t at(int64_t microseconds) const { return ManualClock::kStartNs + microseconds * 1000; }

    ManualClock clock;
    FramePump pump{clock, requestTimerResolution};
    ScriptedCapture* capture = nullptr; // owned by the pump
};

TEST_F(FramePumpTest, PacesByTheFastestSubscriber)
{
    startCapture().setIdle(ScriptedCapture::damagedRow(0));
    Subscriber slow(pump, 16'667);
    ASSERT_TRUE(clock.settle());
    EXPECT_EQ(capture->grabs(), 1);
    EXPECT_EQ(clock.deadline(), at(16'667));
    EXPECT_EQ(capture->intervalHint(), 16'667);

    // The faster subscriber does not cut the wait for the slower one's capture time short.
    Subscriber fast(pump, 8'333);
    step(10'000);
    EXPECT_EQ(capture->grabs(), 1);
    EXPECT_EQ(clock.deadline(), at(16'667));

    // The turn after it captures at once and paces at the new interval from there.
    step(6'667);
    EXPECT_EQ(capture->grabs(), 2);
    EXPECT_EQ(capture->intervalHint(), 8'333);
    EXPECT_EQ(clock.deadline(), at(16'667 + 8'333));
    step(8'333);
    EXPECT_EQ(capture->grabs(), 3);
    EXPECT_EQ(clock.deadline(), at(16'667 + 2 * 8'333));

    // Far behind, it captures once and catches up by one interval only.
    step(50'000);
    EXPECT_EQ(capture->grabs(), 4);
    EXPECT_EQ(clock.deadline(), at(16'667 + 8'333 + 50'000 + 8'333));
}

TEST_F(FramePumpTest, IdlesWithoutSubscribersAndHoldsTheTimerResolutionOnlyWhilePacing)
{
    const int holdsBefore = timerResolutionHolds();
    startCapture().setIdle(ScriptedCapture::damagedRow(0));
    ASSERT_TRUE(clock.settle());
    EXPECT_EQ(clock.deadline(), at(200'000));
    step(200'000);
    EXPECT_EQ(capture->grabs(), 0);
    EXPECT_EQ(timerResolutionHolds(), holdsBefore);

    {
        Subscriber session(pump, kIntervalUs);
        ASSERT_TRUE(clock.settle());
        EXPECT_EQ(capture->grabs(), 1);
        EXPECT_EQ(timerResolutionHolds(), holdsBefore + 1);
    }
    step();
    EXPECT_EQ(capture->grabs(), 1);
    EXPECT_EQ(timerResolutionHolds(), holdsBefore);
}

TEST_F(FramePumpTest, EachCollectCarriesTheDamageSinceTheSubscribersLastFrame)
{
    startCapture();
    for (int32_t row = 1; row <= 7; ++row)
        capture->push(ScriptedCapture::damagedRow(row));
    Subscriber everyFrame(pump, kIntervalUs);
    Subscriber everyThird(pump, 2 * kIntervalUs);
    ASSERT_TRUE(clock.settle());

    for (uint64_t serial = 1; serial <= 6; ++serial) {
        EXPECT_TRUE(pump.waitForFrame(serial - 1, 0));
        EXPECT_FALSE(pump.waitForFrame(serial, 0));
        const FrameHandOff& handOff = everyFrame.collect();
        ASSERT_NE(handOff.frame, nullptr);
        EXPECT_EQ(handOff.serial, serial);
        EXPECT_EQ(handOff.frame->serial, serial);
        EXPECT_EQ(ScriptedCapture::grabNumber(handOff.frame->image), serial);
        EXPECT_EQ(damagedRows(handOff.dirty), std::vector<int32_t>{int32_t(serial)});
        EXPECT_FALSE(handOff.fullRefresh);
        // On the pump's clock, the one the sessions' damage ages are taken on.
        EXPECT_EQ(int64_t(handOff.publishedNs), at(int64_t(serial - 1) * kIntervalUs));
        EXPECT_EQ(everyFrame.subscription.lastSerial, serial);
        EXPECT_EQ(everyFrame.collect().frame, nullptr); // nothing newer yet

        if (serial % 3 == 0) {
            const FrameHandOff& batch = everyThird.collect();
            EXPECT_EQ(batch.serial, serial);
            EXPECT_EQ(damagedRows(batch.dirty), rowRange(int32_t(serial) - 2, int32_t(serial)));
            EXPECT_FALSE(batch.fullRefresh);
        }
        step();
    }

    // A session that joins now starts after the newest frame.
    Subscriber late(pump, kIntervalUs);
    EXPECT_EQ(late.subscription.lastSerial, 7u);
    EXPECT_EQ(late.collect().frame, nullptr);
    capture->push(ScriptedCapture::damagedRow(8));
    step();
    const FrameHandOff& first = late.collect();
    EXPECT_EQ(first.serial, 8u);
    EXPECT_EQ(damagedRows(first.dirty), std::vector<int32_t>{8});
    EXPECT_FALSE(first.fullRefresh);
}

TEST_F(FramePumpTest, PublishesOnlyFramesThatChanged)
{
    struct Case
    {
        const char* what;
        Turn turn;
        bool published;
    };
    constexpr CaptureSize kFirst{64, 48};
    constexpr CaptureSize kSecond{32, 16};
    const auto turn = [](CaptureSize size, bool damaged, bool moved, bool produces) {
        Turn made = damaged ? ScriptedCapture::damagedRow(3, size) : Turn{};
        if (moved)
            made = movedTurn({0, 0, 8, 8, 4, 0});
        made.size = size;
        made.produces = produces;
        return made;
    };
    const std::array<Case, 6> cases{{
        {"the first frame, even without damage", turn(kFirst, false, false, true), true},
        {"no damage, no moves, same size", turn(kFirst, false, false, true), false},
        {"a new size without damage", turn(kSecond, false, false, true), true},
        {"no frame produced", turn(kSecond, true, false, false), false},
        {"moves only", turn(kSecond, false, true, true), true},
        {"damage only", turn(kSecond, true, false, true), true},
    }};
    startCapture();
    for (const Case& c : cases)
        capture->push(c.turn);
    capture->setIdle(turn(kSecond, false, false, true));

    Subscriber session(pump, kIntervalUs);
    ASSERT_TRUE(clock.settle());
    uint64_t expectedSerial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.published)
            ++expectedSerial;
        EXPECT_TRUE(pump.waitForFrame(expectedSerial - 1, 0));
        EXPECT_FALSE(pump.waitForFrame(expectedSerial, 0));
        step();
    }
}

// A capture may report a new size before it has a frame of it, as a display that grew does
// until its first frame of the new size comes: an idle turn copies that frame once, not every
// turn, and the frame of the new size is published when it comes.
TEST_F(FramePumpTest, AnIdleCaptureThatReportsASizeItsFramesLackIsCopiedOnce)
{
    Image before;
    before.allocate(64, 48, kFrameFormat);
    Image after;
    after.allocate(48, 64, kFrameFormat);
    startCapture();
    capture->push(ScriptedCapture::showing(before));
    Turn lagging = ScriptedCapture::still(before);
    lagging.size = {after.width, after.height};
    capture->setIdle(lagging);

    Subscriber session(pump, kIntervalUs);
    ASSERT_TRUE(clock.settle());
    ASSERT_TRUE(pump.waitForFrame(0, 0));
    const int copies = capture->copies();
    for (int turn = 0; turn < 4; ++turn)
        step();
    EXPECT_EQ(capture->copies(), copies + 1);
    EXPECT_FALSE(pump.waitForFrame(1, 0));

    capture->push(ScriptedCapture::showing(after));
    capture->setIdle(ScriptedCapture::still(after));
    step();
    ASSERT_TRUE(pump.waitForFrame(1, 0));
    EXPECT_EQ(session.collect().frame->image.width, after.width);
}

Region regionOf(std::initializer_list<Rect> rects)
{
    Region region;
    for (const Rect& rect : rects)
        region.add(rect);
    return region;
}

bool sameArea(const Region& a, const Region& b)
{
    return a.subtract(b).isEmpty() && b.subtract(a).isEmpty();
}

TEST_F(FramePumpTest, MovesStayCopiesUntilEarlierDamageCoversTheirSource)
{
    startCapture();
    Subscriber session(pump, kIntervalUs);
    ASSERT_TRUE(clock.settle());
    session.collect();

    // A record's own damage does not spoil its moves, and a later move out of an earlier
    // move's destination chains into it. Move: left, top, right, bottom, dx, dy.
    capture->push(movedTurn({0, 0, 10, 10, -20, 0}, // x 20..29 to 0..9
                            regionOf({{0, 100, 10, 110}, {0, 25, 10, 26}})));
    capture->push(movedTurn({40, 0, 50, 10, 40, 0})); // x 0..9 to 40..49
    step();
    step();
    const FrameHandOff& kept = session.collect();
    EXPECT_EQ(kept.serial, 3u);
    ASSERT_EQ(kept.moves.count, 1);
    EXPECT_EQ(kept.moves.moves[0], (Move{40, 0, 50, 10, 20, 0}));
    EXPECT_TRUE(sameArea(kept.dirty, regionOf({{0, 100, 10, 110}, {0, 25, 10, 26}})));
    EXPECT_FALSE(kept.fullRefresh);

    // A move out of an area an earlier record damaged cannot be a copy: every move held or
    // still to come turns into damage at its destination and its source.
    capture->push(movedTurn({300, 0, 310, 10, -200, 0}, regionOf({{0, 200, 10, 210}})));
    capture->push(movedTurn({400, 0, 410, 10, 195, 0})); // from x 205..214
    capture->push(movedTurn({600, 0, 610, 10, 0, -20}));  // from y 20..29
    step();
    step();
    step();
    const FrameHandOff& spoiled = session.collect();
    EXPECT_EQ(spoiled.serial, 6u);
    EXPECT_EQ(spoiled.moves.count, 0);
    EXPECT_FALSE(spoiled.fullRefresh);
    EXPECT_TRUE(sameArea(spoiled.dirty, regionOf({{0, 200, 10, 210},
                                                  {0, 300, 10, 310},
                                                  {0, 500, 10, 510},
                                                  {0, 400, 10, 410},
                                                  {0, 205, 10, 215},
                                                  {0, 600, 10, 610},
                                                  {20, 600, 30, 610}})));
}

TEST_F(FramePumpTest, ASubscriberMoreThan256FramesBehindResendsEverything)
{
    constexpr int32_t kFrames = 300;
    constexpr CaptureSize kTall{64, kFrames + 1};
    startCapture();
    for (int32_t row = 1; row <= kFrames; ++row)
        capture->push(ScriptedCapture::damagedRow(row, kTall));
    Turn moveOnly = movedTurn({0, 0, 8, 8, 8, 0});
    moveOnly.size = kTall;
    capture->push(moveOnly);
    Subscriber behind(pump, kIntervalUs);
    Subscriber caughtUp(pump, kIntervalUs);
    ASSERT_TRUE(clock.settle());
    for (int32_t frame = 2; frame <= kFrames; ++frame) {
        caughtUp.collect();
        step();
    }
    step();
    ASSERT_TRUE(pump.waitForFrame(kFrames, 0));

    // Only the newest 256 records are left: frames 46 to 301. Frame 1 is gone, so the damage
    // that is left is not enough, and no copies go with a full refresh.
    const FrameHandOff& full = behind.collect();
    EXPECT_EQ(full.serial, uint64_t(kFrames + 1));
    EXPECT_TRUE(full.fullRefresh);
    EXPECT_EQ(full.moves.count, 0);
    EXPECT_TRUE(sameArea(full.dirty, regionOf({{46, 0, kFrames + 1, 64}})));

    const FrameHandOff& recent = caughtUp.collect();
    EXPECT_EQ(recent.serial, uint64_t(kFrames + 1));
    EXPECT_FALSE(recent.fullRefresh);
    EXPECT_EQ(damagedRows(recent.dirty), std::vector<int32_t>{kFrames});
    EXPECT_EQ(recent.moves.count, 1);
}

TEST_F(FramePumpTest, DropsFramesWhileEveryImageIsHeldAndReusesAReturnedOne)
{
    FlightTestReader reader;
    startCapture().setIdle(ScriptedCapture::damagedRow(0));
    Subscriber session(pump, kIntervalUs);
    ASSERT_TRUE(clock.settle());

    // Five frames held by the session and the newest by the pump: all six images.
    std::array<PooledImage*, 5> held{};
    for (PooledImage*& frame : held) {
        frame = session.collect().takeFrame();
        ASSERT_NE(frame, nullptr);
        step();
    }
    const int grabsWhenFull = capture->grabs();
    step();
    step();
    EXPECT_EQ(capture->grabs(), grabsWhenFull);
    EXPECT_FALSE(pump.waitForFrame(held.size() + 1, 0));
    const auto records = reader.drain();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const FlightRecord& record) {
                                return record.kind == uint16_t(FlightKind::Dropped)
                                    && record.value == 0;
                            }),
              2);

    PooledImage* returned = held[0];
    returned->release();
    step();
    EXPECT_EQ(capture->grabs(), grabsWhenFull + 1);
    const FrameHandOff& next = session.collect();
    EXPECT_EQ(next.frame, returned);
    EXPECT_EQ(next.serial, held.size() + 2);
    for (size_t i = 1; i < held.size(); ++i)
        held[i]->release();
}

TEST_F(FramePumpTest, ReplacingTheCaptureKeepsSerialsCountingAndWakesWaiters)
{
    startCapture().setIdle(ScriptedCapture::damagedRow(0));
    Subscriber upToDate(pump, kIntervalUs);
    Subscriber behind(pump, kIntervalUs);
    ASSERT_TRUE(clock.settle());
    behind.collect();
    step();
    step();
    upToDate.collect();
    ASSERT_EQ(upToDate.subscription.lastSerial, 3u);

    auto waiter = std::async(std::launch::async, [&] { return pump.waitForFrame(3, kDayUs); });
    auto replacement = std::make_unique<ScriptedCapture>();
    replacement->setIdle(ScriptedCapture::damagedRow(5));
    pump.setCapture(std::move(replacement));
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());

    ASSERT_TRUE(waitUntil([&] { return pump.waitForFrame(3, 0); }));
    const FrameHandOff& next = upToDate.collect();
    EXPECT_EQ(next.serial, 4u);
    EXPECT_FALSE(next.fullRefresh);
    EXPECT_EQ(damagedRows(next.dirty), std::vector<int32_t>{5});
    const FrameHandOff& lost = behind.collect();
    EXPECT_EQ(lost.serial, 4u);
    EXPECT_TRUE(lost.fullRefresh);

    pump.setCapture(nullptr);
    EXPECT_FALSE(pump.hasPlugin());
    EXPECT_EQ(upToDate.collect().frame, nullptr);
    CaptureLock none(pump);
    EXPECT_EQ(none.capture(), nullptr);
}

// What the pointer maps onto, readable without the capture lock: the plug-in's as it arrives
// and as each holder of the lock leaves it; none without a plug-in. No session subscribes, so
// the capture thread takes no lock of its own.
TEST_F(FramePumpTest, PublishesThePluginsGeometryOnArrivalAndAsTheCaptureLockIsLetGo)
{
    EXPECT_EQ(pump.publishedGeometry(), std::nullopt);
    ScriptedCapture& plugin = startCapture();
    const auto publishedSize = [&]() -> std::optional<CaptureSize> {
        const std::optional<InputGeometry> geometry = pump.publishedGeometry();
        if (!geometry)
            return std::nullopt;
        EXPECT_EQ(geometry->desktop, (CaptureSize{geometry->right, geometry->bottom}));
        return geometry->desktop;
    };
    EXPECT_EQ(publishedSize(), (CaptureSize{64, 48}));
    {
        CaptureLock capture(pump);
        Turn larger;
        larger.size = {80, 60};
        plugin.setIdle(larger);
        EXPECT_EQ(publishedSize(), (CaptureSize{64, 48})) << "still under the lock";
    }
    EXPECT_EQ(publishedSize(), (CaptureSize{80, 60}));
    pump.setCapture(nullptr);
    EXPECT_EQ(publishedSize(), std::nullopt);
}

TEST_F(FramePumpTest, DamageOfAGrabWithoutAFrameGoesOutWithTheNextFrame)
{
    struct Case
    {
        const char* what;
        Turn lost;     // grabbed, but no frame came out
        Turn produced; // the next grab
        Region dirty;
        int32_t moves;
    };
    const auto lostTurn = [](const Region& damage) {
        Turn turn;
        turn.damage = damage;
        turn.produces = false;
        return turn;
    };
    // Move: left, top, right, bottom, dx, dy.
    const std::array<Case, 3> cases{{
        {"damage", lostTurn(regionOf({{3, 0, 4, 64}})), ScriptedCapture::damagedRow(5),
         regionOf({{3, 0, 4, 64}, {5, 0, 6, 64}}), 0},
        {"a move out of the lost damage turns into damage",
         lostTurn(regionOf({{0, 20, 10, 30}})), movedTurn({0, 0, 10, 10, -20, 0}),
         regionOf({{0, 0, 10, 10}, {0, 20, 10, 30}}), 0},
        {"a move elsewhere stays a copy", lostTurn(regionOf({{30, 0, 31, 64}})),
         movedTurn({0, 0, 10, 10, -20, 0}), regionOf({{30, 0, 31, 64}}), 1},
    }};
    startCapture();
    Subscriber session(pump, kIntervalUs);
    ASSERT_TRUE(clock.settle());
    session.collect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture->push(c.lost);
        capture->push(c.produced);
        step();
        EXPECT_EQ(session.collect().frame, nullptr);
        step();
        const FrameHandOff& handOff = session.collect();
        ASSERT_NE(handOff.frame, nullptr);
        EXPECT_FALSE(handOff.fullRefresh);
        EXPECT_TRUE(sameArea(handOff.dirty, c.dirty));
        EXPECT_EQ(handOff.moves.count, c.moves);
    }
}

// A capture of a real picture, which each grab changes as its turn says: it moves an area of
// the picture, paints rectangles with pixels no earlier grab drew, or redraws it at another
// size, and reports just that. Its first grab reports nothing, as the pump must not count on
// being told of a new capture's picture. It counts the pixels its last copy wrote.
class PaintingCapture final : public CursorlessCapture
{
public:
    struct Turn
    {
        std::vector<Rect> painted;
        Move move{};          // none when void
        CaptureSize size{};   // the picture's size unchanged when empty
        bool produces = true;
    };

    PaintingCapture(CaptureSize first, uint32_t seed) : ink(seed) { redraw(first); }

    void push(Turn turn)
    {
        std::lock_guard lock(mutex);
        script.push_back(std::move(turn));
    }
    Image picture() const
    {
        std::lock_guard lock(mutex);
        Image copy;
        copy.copyFrom(&screen);
        return copy;
    }
    int64_t lastCopyPixels() const
    {
        std::lock_guard lock(mutex);
        return copiedPixels;
    }

    CaptureSize size() const override
    {
        std::lock_guard lock(mutex);
        return {screen.width, screen.height};
    }
    bool copyFrame(Image& image) override
    {
        std::lock_guard lock(mutex);
        if (!playing.produces)
            return false;
        image.copyFrom(&screen);
        copiedPixels = int64_t(screen.width) * screen.height;
        return true;
    }
    bool copyStale(const Region& stale, Image& image) override
    {
        std::lock_guard lock(mutex);
        if (!playing.produces)
            return false;
        copiedPixels = 0;
        for (const Rect& rect : stale.rects)
            copiedPixels += rect.intersected({0, 0, screen.height, screen.width}).area();
        image.refreshFrom(&screen, stale);
        return true;
    }
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override
    {
        std::lock_guard lock(mutex);
        left = top = 0;
        right = screen.width;
        bottom = screen.height;
    }
    Region grab() override
    {
        std::lock_guard lock(mutex);
        playing = {};
        if (!script.empty()) {
            playing = std::move(script.front());
            script.pop_front();
        }
        Region damage;
        const CaptureSize size = playing.size;
        if (size.width > 0 && (size.width != screen.width || size.height != screen.height)) {
            redraw(size);
            damage.add({0, 0, size.height, size.width});
        }
        if (!playing.move.isVoid()) {
            Image before;
            before.copyFrom(&screen);
            const Rect source = playing.move.source();
            screen.copyRect(&before, source.left, source.top, playing.move.destination());
        }
        for (const Rect& rect : playing.painted) {
            paint(rect);
            damage.add(rect);
        }
        return damage;
    }
    MoveList moves() override
    {
        std::lock_guard lock(mutex);
        MoveList list;
        if (!playing.move.isVoid())
            list.moves[size_t(list.count++)] = playing.move;
        return list;
    }
    CaptureSize nativeSize() const override { return size(); }

private:
    void redraw(CaptureSize size)
    {
        screen.allocate(size.width, size.height, kFrameFormat);
        paint({0, 0, size.height, size.width});
    }
    void paint(const Rect& rect)
    {
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            for (int32_t x = rect.left; x < rect.right; ++x) {
                const uint32_t value = ink++ * 2654435761u;
                std::memcpy(screen.data() + size_t(y) * screen.stride() + size_t(x) * 4,
                            &value, sizeof value);
            }
        }
    }

    mutable std::mutex mutex;
    std::deque<Turn> script;
    Turn playing;
    Image screen;
    uint32_t ink;
    int64_t copiedPixels = 0;
};

class FramePumpPictureTest : public FramePumpTest
{
protected:
    static constexpr CaptureSize kSize{64, 48};

    PaintingCapture& startPainting(uint32_t seed)
    {
        auto plugin = std::make_unique<PaintingCapture>(kSize, seed);
        painter = plugin.get();
        pump.setCapture(std::move(plugin));
        return *painter;
    }

    // Lets the capture thread play one turn.
    void play(PaintingCapture::Turn turn)
    {
        painter->push(std::move(turn));
        step();
    }

    static PaintingCapture::Turn painted(std::vector<Rect> rects)
    {
        PaintingCapture::Turn turn;
        turn.painted = std::move(rects);
        return turn;
    }

    // The newest frame the session has not seen matches the capture's picture.
    void expectPicture(Subscriber& session, const char* what)
    {
        SCOPED_TRACE(what);
        const FrameHandOff& handOff = session.collect();
        ASSERT_NE(handOff.frame, nullptr);
        const Image& frame = handOff.frame->image;
        const Image expected = painter->picture();
        ASSERT_EQ(frame.width, expected.width);
        ASSERT_EQ(frame.height, expected.height);
        EXPECT_EQ(std::memcmp(frame.data(), expected.data(), expected.byteCount()), 0);
    }

    PaintingCapture* painter = nullptr; // owned by the pump
};

TEST_F(FramePumpPictureTest, EveryPublishedFrameIsTheCapturesPicture)
{
    startPainting(1);
    Subscriber session(pump, kIntervalUs);
    ASSERT_TRUE(clock.settle());
    expectPicture(session, "the first frame");

    play(painted({{2, 2, 10, 30}}));
    expectPicture(session, "damage");
    play(painted({{20, 0, 21, 64}, {5, 40, 30, 44}}));
    expectPicture(session, "damage in two places");

    PaintingCapture::Turn moved;
    moved.move = {30, 10, 50, 20, 20, 4}; // from 10..29 x 6..15
    moved.painted = {{6, 10, 16, 30}};    // what the move uncovered
    play(moved);
    expectPicture(session, "a move");

    PaintingCapture::Turn lost = painted({{40, 0, 44, 64}});
    lost.produces = false;
    play(lost);
    EXPECT_EQ(session.collect().frame, nullptr);
    play(painted({{0, 60, 48, 64}}));
    expectPicture(session, "damage after a grab without a frame");

    play({});
    EXPECT_EQ(session.collect().frame, nullptr); // nothing changed: no frame
    play(painted({{1, 1, 2, 2}}));
    expectPicture(session, "damage after a frame dropped as unchanged");

    // Frames the session holds take images out of the rotation for a while.
    std::vector<PooledImage*> held;
    for (int32_t row = 0; row < 4; ++row) {
        play(painted({{row, 0, row + 1, 64}}));
        expectPicture(session, "damage while frames are held");
        held.push_back(session.handOff.takeFrame());
    }
    for (PooledImage* frame : held)
        frame->release();
    play(painted({{30, 30, 31, 31}}));
    expectPicture(session, "an image back from a session");

    PaintingCapture::Turn resized = painted({{3, 3, 4, 4}});
    resized.size = {40, 30};
    play(resized);
    expectPicture(session, "a new size");
    play(painted({{10, 10, 12, 12}}));
    expectPicture(session, "damage at the new size");
    resized.size = kSize;
    play(resized);
    expectPicture(session, "the first size again");

    // An image held past the frame records' reach comes back with its damage forgotten.
    play(painted({{0, 0, 1, 1}}));
    expectPicture(session, "a frame to hold");
    PooledImage* old = session.handOff.takeFrame();
    for (uint64_t frame = 0; frame < FrameRecordRing::kCapacity + 4; ++frame)
        play(painted({{int32_t(frame % 48), 0, int32_t(frame % 48) + 1, 1}}));
    session.collect();
    old->release();
    play(painted({{47, 63, 48, 64}}));
    expectPicture(session, "an image older than every record");

    startPainting(2);
    ASSERT_TRUE(clock.settle());
    expectPicture(session, "another capture's first frame");
    play(painted({{4, 4, 8, 8}}));
    expectPicture(session, "damage from the other capture");
}

TEST_F(FramePumpPictureTest, CopiesOnlyWhatChangedSinceTheImagesFrame)
{
    startPainting(3);
    Subscriber session(pump, kIntervalUs);
    ASSERT_TRUE(clock.settle());
    EXPECT_EQ(painter->lastCopyPixels(), int64_t(kSize.width) * kSize.height);

    // The pump keeps the newest frame and refills the other image, which holds the frame
    // before it: one turn's copy is its own row and the row of the frame in between.
    play(painted({{0, 0, 1, 64}}));
    for (int32_t row = 1; row < 8; ++row) {
        play(painted({{row, 0, row + 1, 64}}));
        EXPECT_EQ(painter->lastCopyPixels(), 2 * kSize.width);
    }
    // Damage that overlaps from frame to frame is copied once where it overlaps.
    for (int32_t row = 10; row < 16; ++row) {
        play(painted({{row, 0, row + 2, 64}}));
        EXPECT_EQ(painter->lastCopyPixels(), 3 * kSize.width);
    }
    expectPicture(session, "after partial copies");
}

// The real clock from here on: these tests are about threads, not about time.

// The steady clock, telling how many of the threads it watches have blocked in a wait.
class WatchingClock : public Clock
{
public:
    void watchThisThread()
    {
        MutexLock lock(mutex);
        watched.push_back(std::this_thread::get_id());
    }
    int blocked()
    {
        MutexLock lock(mutex);
        return blockedCount;
    }

    int64_t nowNs() override { return Clock::steady().nowNs(); }
    void wait(MutexLock& lock, std::condition_variable& cv, int64_t now,
              int64_t deadlineNs) override
    {
        {
            MutexLock own(mutex);
            blockedCount += int(std::erase(watched, std::this_thread::get_id()));
        }
        Clock::steady().wait(lock, cv, now, deadlineNs);
    }

private:
    Mutex mutex;
    std::vector<std::thread::id> watched GUARDED_BY(mutex);
    int blockedCount GUARDED_BY(mutex) = 0;
};

TEST(FramePumpThreadTest, StopThreadWakesEveryWaiterAndJoins)
{
    constexpr int64_t kLongerThanTheTestUs = 10'000'000;
    const int threadsBefore = threadCount();
    WatchingClock clock;
    FramePump pump(clock);
    auto plugin = std::make_unique<ScriptedCapture>();
    ScriptedCapture& capture = *plugin;
    pump.setCapture(std::move(plugin));
    EXPECT_TRUE(pump.hasPlugin());
    // At least the capture thread; a sanitizer may start a helper thread of its own with it.
    ASSERT_TRUE(waitUntil([&] { return threadCount() > threadsBefore; }));
    const int threadsWithCapture = threadCount();

    constexpr int kWaiters = 3;
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] {
            clock.watchThisThread();
            return pump.waitForFrame(0, kLongerThanTheTestUs);
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return clock.blocked() == kWaiters; }));
    pump.stopThread();
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_TRUE(waiter.get());
    }
    EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsWithCapture - 1; }));
    pump.stopThread();
    EXPECT_EQ(capture.grabs(), 0); // nobody subscribed
    EXPECT_NE(CaptureLock(pump).capture(), nullptr);
}

// Sessions collect, hold and query while the capture is replaced under them; a workout for
// the thread sanitizer as much as a check that every session sees increasing serials.
TEST(FramePumpThreadTest, SessionsKeepCollectingWhileTheCaptureIsReplaced)
{
    constexpr int kSessions = 3;
    constexpr int kFramesEach = 40;
    constexpr int kReplacements = 3;
    FramePump pump{Clock::steady()};
    const auto newCapture = [] {
        auto plugin = std::make_unique<ScriptedCapture>();
        plugin->setIdle(ScriptedCapture::damagedRow(1));
        return plugin;
    };
    pump.setCapture(newCapture());

    std::atomic<int> framesTaken{0};
    std::atomic<int> sessionsDone{0};
    std::vector<std::future<bool>> sessions;
    for (int s = 0; s < kSessions; ++s) {
        sessions.push_back(std::async(std::launch::async, [&, s] {
            Subscriber session(pump, 1'000 + 500 * uint64_t(s));
            PooledImage* shown = nullptr;
            bool increasing = true;
            for (int taken = 0; taken < kFramesEach;) {
                pump.waitForFrame(session.subscription.lastSerial, 50'000);
                const uint64_t previous = session.subscription.lastSerial;
                FrameHandOff& handOff = session.collect();
                if (handOff.frame == nullptr)
                    continue;
                increasing = increasing && handOff.serial > previous
                          && handOff.frame->serial == handOff.serial;
                if (shown != nullptr)
                    shown->release();
                shown = handOff.takeFrame();
                ++taken;
                framesTaken.fetch_add(1);
                if (CaptureLock capture(pump); capture.capture() != nullptr)
                    increasing = increasing && capture.capture()->size().width == 64;
            }
            if (shown != nullptr)
                shown->release();
            sessionsDone.fetch_add(1);
            return increasing;
        }));
    }
    for (int i = 1; i <= kReplacements; ++i) {
        ASSERT_TRUE(waitUntil([&] { return framesTaken.load() >= i * kSessions * 8; }, 10'000));
        pump.setCapture(newCapture());
    }

    ASSERT_TRUE(waitUntil([&] { return sessionsDone.load() == kSessions; }, 10'000));
    for (auto& session : sessions)
        EXPECT_TRUE(session.get());
    pump.setCapture(nullptr);
}

} // namespace
} // namespace Vonari
