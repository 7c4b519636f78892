/*
 * Tests the behaviour a capture inherits from its shared base, through a minimal subclass whose
 * native size the test can set. One test fixes the neutral starting state: scales of 1, no moves,
 * no pending size change and no waiting for frames. The other checks how the output scale follows
 * from the native size and a forced output size.
 */
#include "core/SysCapture.h"

#include "support/CursorlessCapture.h"

#include <gtest/gtest.h>

#include <array>

namespace Vonari {
namespace {

// Only the native size matters to the shared behaviour; everything else is the base's own.
class NativeSizeCapture : public CursorlessCapture
{
public:
    // Public so that a test can change the size between calls; size, nativeSize and geometry all
    // answer from it.
    CaptureSize native;

    CaptureSize size() const override { return native; }
    bool copyFrame(Image&) override { return false; }
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override
    {
        left = top = 0;
        right = native.width;
        bottom = native.height;
    }
    Region grab() override { return {}; }
    CaptureSize nativeSize() const override { return native; }
};

class SysCaptureTest : public testing::Test
{
protected:
    NativeSizeCapture capture;
};

TEST_F(SysCaptureTest, StartsWithTheStateTheServerPollsExpect)
{
    EXPECT_FALSE(capture.takeSizeChange());
    const CaptureGeometry& seen = capture.seenGeometry();
    EXPECT_EQ(seen.outputScale, 1.0);
    EXPECT_EQ(seen.displayScale, 1.0);
    EXPECT_EQ(seen.native, (CaptureSize{0, 0}));

    EXPECT_FALSE(capture.canWaitForFrame());
    // Since the capture cannot wait for frames, the call must report that no frame came.
    EXPECT_FALSE(capture.waitForFrame(16));
    EXPECT_EQ(capture.moves().count, 0);
    EXPECT_EQ(capture.displayScale(), 1.0);
    EXPECT_EQ(capture.forcedOutputSize(), (CaptureSize{0, 0}));
}

struct OutputScaleCase
{
    const char* name;
    CaptureSize forced;
    CaptureSize native;
    double scale;
};

constexpr std::array kOutputScaleCases{
    OutputScaleCase{"NotForced", {0, 0}, {3168, 2368}, 1.0},
    OutputScaleCase{"HalvesHighDensity", {1584, 1184}, {3168, 2368}, 0.5},
    OutputScaleCase{"WidthBinds", {1584, 1200}, {3168, 2368}, 0.5},
    OutputScaleCase{"HeightBinds", {1600, 1184}, {3168, 2368}, 0.5},
    OutputScaleCase{"Enlarges", {3168, 2368}, {1584, 1184}, 2.0},
    OutputScaleCase{"UnevenFit", {1000, 1000}, {4000, 2000}, 0.25},
    OutputScaleCase{"NoNativeSize", {1584, 1184}, {0, 0}, 1.0},
    OutputScaleCase{"NoNativeHeight", {1584, 1184}, {3168, 0}, 1.0},
    OutputScaleCase{"ForcedWidthOnly", {1584, 0}, {3168, 2368}, 1.0},
    OutputScaleCase{"ForcedNegative", {-1584, 1184}, {3168, 2368}, 1.0},
};

TEST_F(SysCaptureTest, OutputScaleFitsNativeSizeIntoForcedSize)
{
    for (const OutputScaleCase& c : kOutputScaleCases) {
        // One capture serves all cases, so a scale remembered from the case before would show:
        // NoNativeSize must give 1.0 right after 0.25.
        capture.forceOutputSize(c.forced);
        capture.native = c.native;
        EXPECT_DOUBLE_EQ(capture.outputScale(), c.scale) << c.name;
    }
}

} // namespace
} // namespace Vonari
