#include "support/ScriptedCapture.h"

#include "core/FramePump.h"
#include "core/HeldFrame.h"
#include "core/SessionWake.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The pooled references a held frame takes and gives back. The capture thread is stopped
// before each count, so that only the test thread moves them.

namespace Vonari {
namespace {

constexpr uint64_t kHeldIntervalUs = 1000;
constexpr int64_t kPatienceUs = 5'000'000;

// A pump that publishes one frame per capture it is given, then stands still.
class StillPump
{
public:
    // Publishes one frame and stops; true once it is out.
    bool publishOne(uint64_t after)
    {
        auto capture = std::make_unique<ScriptedCapture>();
        capture->push(ScriptedCapture::damagedRow(0));
        pump.setCapture(std::move(capture));
        const bool published = pump.waitForFrame(after, kPatienceUs);
        pump.stopThread();
        return published;
    }

    // The newest frame, with a reference of the probe's own that keeps it countable.
    PooledImage* probe()
    {
        uint64_t serial = 0;
        pump.collect(probed, serial);
        PooledImage* frame = probed.takeFrame();
        held.push_back(frame);
        return frame;
    }

    ~StillPump()
    {
        for (PooledImage* frame : held)
            frame->release();
    }

    FramePump pump{Clock::steady()};

private:
    FrameHandOff probed;
    std::vector<PooledImage*> held;
};

TEST(HeldFrame, GivesEachPooledReferenceBackExactlyOnce)
{
    enum class End { Swap, Show, Destruction };
    struct EndCase
    {
        End end;
        const char* name;
    };
    constexpr EndCase kEnds[] = {
        {End::Swap, "a newer frame replaces it"},
        {End::Show, "a picture replaces it"},
        {End::Destruction, "the held frame goes"},
    };
    for (const auto [end, name] : kEnds) {
        SCOPED_TRACE(name);
        StillPump still;
        SessionWake wake;
        auto held = std::make_unique<HeldFrame>(&still.pump, wake, kHeldIntervalUs);
        ASSERT_TRUE(still.publishOne(0));
        ASSERT_TRUE(held->fetch());
        PooledImage* first = still.probe();
        EXPECT_EQ(held->view().data(), first->image.data());
        EXPECT_FALSE(held->fetch()) << "nothing newer";

        if (end == End::Swap) {
            ASSERT_TRUE(still.publishOne(held->subscription().lastSerial));
            // The pump has let go of the first frame; the held frame and the probe remain.
            ASSERT_EQ(first->refs.load(), 2);
            ASSERT_TRUE(held->fetch());
            EXPECT_EQ(first->refs.load(), 1);
            PooledImage* second = still.probe();
            EXPECT_EQ(held->view().data(), second->image.data());
            const int32_t before = second->refs.load();
            held.reset();
            EXPECT_EQ(second->refs.load(), before - 1);
        } else if (end == End::Show) {
            const int32_t before = first->refs.load();
            held->show(Image{});
            EXPECT_EQ(first->refs.load(), before - 1);
            EXPECT_TRUE(held->view().isEmpty());
            held.reset();
            EXPECT_EQ(first->refs.load(), before - 1);
        } else {
            const int32_t before = first->refs.load();
            held.reset();
            EXPECT_EQ(first->refs.load(), before - 1);
        }
    }
}

// Without a pooled frame the newest one is taken again, though it is no newer: a still screen
// publishes nothing, and the client must not stay blank.
TEST(HeldFrame, APictureShownInsteadGivesWayToTheNewestFrameAgain)
{
    StillPump still;
    SessionWake wake;
    HeldFrame held(&still.pump, wake, kHeldIntervalUs);
    ASSERT_TRUE(still.publishOne(0));
    ASSERT_TRUE(held.fetch());
    const uint8_t* pooled = held.view().data();

    Image picture;
    picture.allocate(8, 6, kFrameFormat);
    held.show(picture);
    EXPECT_EQ(held.view().data(), picture.data());
    EXPECT_EQ(held.view().width, 8);
    ASSERT_TRUE(held.fetch());
    EXPECT_EQ(held.view().data(), pooled);
    EXPECT_FALSE(held.fetch());
}

} // namespace
} // namespace Vonari
