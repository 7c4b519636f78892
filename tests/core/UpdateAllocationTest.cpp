#include "support/AllocationCount.h"
#include "support/ClientWire.h"
#include "support/SessionHarness.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "core/FrameHandOff.h"
#include "encoders/EncoderSet.h"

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

TEST(UpdateAllocation, AWarmSessionComposesAnUpdateWithoutAllocating)
{
    SessionHarness harness(
        SessionSettings{.cursorPipeline = true, .colorEffects = {.nightMode = true}});
    Image frame = noiseFrame(640, 256);
    harness.resizeCapture({frame.width, frame.height});
    RfbProtocol& protocol = *harness.protocol;
    ASSERT_TRUE(harness.completeHandshake());
    ClientDamage& damage = protocol.clientDamage();
    protocol.heldFrame().show(frame);
    protocol.clientEncodings().resetFormat(kRgb565);
    // CoRRE, which splits every rectangle; update marks; the pointer's position.
    harness.send(ClientWire(false).setEncodings({4, -350, -232}));
    ASSERT_TRUE(protocol.readMessage());
    int32_t pointerX = 0;

    // Overlapping damage of more rectangles than one update takes, a copy from below it and a
    // pointer move.
    std::vector<Rect> list;
    const auto fill = [&list] {
        list.clear();
        for (int32_t i = 0; i < 200; ++i) {
            const int32_t top = (i / 25) * 30;
            const int32_t left = (i % 25) * 25;
            list.push_back({top, left, top + 30, left + 30});
        }
    };
    FrameHandOff copy; // a frame whose only change is the copy
    const auto compose = [&] {
        fill();
        copy.moves.moves[0] = Move{300, 240, 340, 256, 100, 0};
        copy.moves.count = 1;
        damage.addFrame(copy, true);
        protocol.sendPointerPos(++pointerX, 0);
        damage.takeRequest(true, Rect{0, 0, frame.height, frame.width});
        protocol.sendVideo(list);
        EXPECT_FALSE(damage.updateRequested());
        harness.peer.takeWritten();
    };
    for (int warm = 0; warm < 3; ++warm)
        compose();
    ASSERT_FALSE(damage.damage().isEmpty()) << "some pieces should be carried";

    fill();
    EXPECT_EQ(allocationsDuring(compose), 0);
}

} // namespace
} // namespace Vonari
