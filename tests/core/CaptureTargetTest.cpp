/*
 * Checks the default and the thread safety of the capture target that several threads share. One
 * thread swaps two long-named targets while the test's thread keeps copying the current one. Each
 * copy must equal a target that was really stored, never a mix of two.
 */
#include "core/SharedCaptureTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Vonari {
namespace {

CaptureTarget displayNamed(const char16_t* device)
{
    return {false, 0, device};
}

TEST(SharedCaptureTargetTest, StartsOnThePrimaryDisplay)
{
    const SharedCaptureTarget shared;
    const CaptureTarget target = shared.current();
    EXPECT_TRUE(target.primary);
    EXPECT_EQ(target.index, 0);
    EXPECT_TRUE(target.device.empty());
}

// Names long enough to live on the heap, so a torn copy would show as garbage or a crash.
TEST(SharedCaptureTargetTest, ReadersOnAnotherThreadSeeWholeTargets)
{
    const CaptureTarget primary;
    const CaptureTarget first = displayNamed(u"\\\\.\\DISPLAY1 with a name too long to be stored inline");
    const CaptureTarget second = displayNamed(u"\\\\.\\DISPLAY27, another name too long to be stored inline");
    constexpr int kWrites = 20000;
    SharedCaptureTarget shared;

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i)
            shared.set(i % 2 == 0 ? first : second);
        writing = false;
    });

    int torn = 0;
    while (writing) {
        const CaptureTarget seen = shared.current();
        // The default target is a valid sight too, since the reader may look before the first
        // write.
        if (seen != primary && seen != first && seen != second)
            ++torn;
    }
    writer.join();

    EXPECT_EQ(torn, 0);
    // The last write has i = 19999, which is odd, so second must remain.
    EXPECT_EQ(shared.current(), second);
}

} // namespace
} // namespace Vonari
