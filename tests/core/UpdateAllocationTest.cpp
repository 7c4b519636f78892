#include "support/OptionsScope.h"
#include "support/SessionHarness.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "encoders/EncoderSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

// Counts the allocations made through operator new on a thread while it asks for them to be
// counted. The replacement serves the whole test program; it counts nothing otherwise.

namespace {

thread_local bool counting = false;
thread_local int allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace Vonari {
namespace {

TEST(UpdateAllocation, AWarmSessionComposesAnUpdateWithoutAllocating)
{
    OptionsScope settings;
    settings->nightMode = true;
    SessionHarness harness(true);
    Image frame = noiseFrame(640, 256);
    harness.capture->outputSize = {frame.width, frame.height};
    RfbProtocol& protocol = *harness.protocol;
    protocol.frameView.wrap(frame.data(), frame.width, frame.height, kFrameFormat);
    protocol.requestArea = Rect{0, 0, frame.height, frame.width};
    protocol.clientFormat = kRgb565;
    protocol.encoderSet->setClientFormat(kRgb565);
    protocol.choice.preferred = 4; // CoRRE, which splits every rectangle
    protocol.updateMarks = true;
    protocol.encodingSet.insert(-232);

    // Overlapping damage of more rectangles than one update takes, a copy and a pointer move.
    std::vector<Rect> list;
    const auto fill = [&list] {
        list.clear();
        for (int32_t i = 0; i < 200; ++i) {
            const int32_t top = (i / 25) * 30;
            const int32_t left = (i % 25) * 25;
            list.push_back({top, left, top + 30, left + 30});
        }
    };
    const auto compose = [&] {
        fill();
        protocol.moves.moves[0] = Move{300, 0, 340, 40, 100, 0};
        protocol.moves.count = 1;
        protocol.pointerPending = true;
        protocol.pendingX = uint16_t(protocol.sentX + 1);
        protocol.updateRequested = true;
        protocol.sendVideo(list);
        EXPECT_FALSE(protocol.updateRequested);
        harness.peer.takeWritten();
    };
    for (int warm = 0; warm < 3; ++warm)
        compose();
    ASSERT_FALSE(protocol.damage.isEmpty()) << "some pieces should be carried";

    fill();
    allocations = 0;
    counting = true;
    compose();
    counting = false;
    EXPECT_EQ(allocations, 0);
}

} // namespace
} // namespace Vonari
