#include "support/AllocationCount.h"
#include "support/DiscardingBuffer.h"
#include "support/ManualClock.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "base/TimeUnits.h"
#include "core/ClientDamage.h"
#include "core/FrameHandOff.h"
#include "core/RfbCursor.h"
#include "core/RfbMessageWriter.h"
#include "core/UpdateComposer.h"
#include "core/UpdateMarkRect.h"
#include "core/UpdateMarks.h"
#include "encoders/CorreEncoder.h"
#include "links/LaneSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vonari {
namespace {

// The counter itself: a zero below must mean no allocation, not a counter that is not there.
TEST(UpdateAllocation, TheCounterSeesAnAllocation)
{
    static int* volatile kept = nullptr; // so that the allocation cannot be left out
    EXPECT_EQ(allocationsDuring([] { kept = new int(1); }), 1);
    delete kept;
}

// The pieces one update passes through, in the order a session takes them, for a client in
// 16-bit colour that lists CoRRE (which splits every rectangle), update marks and the pointer's
// position, with the night colour effect on. The damage is more rectangles than one update
// takes, so that some are carried to the next.
TEST(UpdateAllocation, AWarmUpdateWithCarriedDamageIsComposedWithoutAllocating)
{
    const Image frame = noiseFrame(640, 256);
    const Rect whole{0, 0, frame.height, frame.width};
    ClientDamage damage;
    LaneSet lanes{Clock::steady()};
    int drops = 0;
    UpdateComposer composer(damage, lanes, [&drops] { ++drops; }, false,
                            ColorEffectSettings{.nightMode = true}, false);
    composer.setClientCopies(true);
    DiscardingBuffer out;
    CorreEncoder encoder(&out, kRgb565, nullptr);
    RfbMessageWriter writer;
    RfbCursor cursor;
    ManualClock clock;
    UpdateMarks marks(clock, writer);
    marks.setEnabled(true);

    std::vector<Rect> list;
    const auto fill = [&list] {
        list.clear();
        for (int32_t i = 0; i < 200; ++i) {
            const int32_t top = (i / 25) * 30;
            const int32_t left = (i % 25) * 25;
            list.push_back({top, left, top + 30, left + 30});
        }
    };
    FrameHandOff copy; // a frame whose only change is a copy from below the damage
    uint16_t pointerX = 0;
    const auto compose = [&] {
        fill();
        copy.moves.moves[0] = Move{300, 240, 340, 256, 100, 0};
        copy.moves.count = 1;
        damage.addFrame(copy, true);
        writer.queuePointer(++pointerX, 0);
        damage.takeRequest(true, whole);
        ASSERT_TRUE(composer.composeWorkList(list, encoder, frame, whole));
        const Image& source = composer.pixelSource(frame, encoder, kRgb565);
        composer.noteCopies(encoder);
        // The mark and the pointer's position besides the copies and the pixels.
        const size_t count = 2 + composer.work().size() + size_t(damage.moves().count);
        writer.beginUpdate(out, uint16_t(count));
        writer.addRectangles(composer.writeCopies(out));
        UpdateMarkRect mark;
        mark.serial = marks.nextSerial();
        marks.addUpdateMarks(mark.blocks, &encoder, frame.width, frame.height);
        mark.write(out);
        writer.addRectangles(1);
        int written = 0;
        ASSERT_TRUE(composer.writeRectangles(out, encoder, source, false, false, written));
        writer.addRectangles(written);
        writer.writePointerAndCursor(out, cursor, false, true);
        writer.endUpdate();
        out.flush();
        damage.resetDamage(whole, composer.carried(), false);
        damage.dropMoves();
        damage.clearRequest();
        clock.advance(kNsPerMs);
    };
    for (int warm = 0; warm < 3; ++warm)
        compose();
    ASSERT_FALSE(damage.damage().isEmpty()) << "some pieces should be carried";
    ASSERT_EQ(drops, 0);

    EXPECT_EQ(allocationsDuring(compose), 0);
}

} // namespace
} // namespace Vonari
