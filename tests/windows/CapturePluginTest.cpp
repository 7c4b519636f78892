/*
 * Checks which capture source createCapturePlugin builds from the settings: the test pattern when
 * it is asked for, the Windows screen capture otherwise. Each test reads the choice from both the
 * console line and the object returned.
 */
#include "windows/CapturePlugin.h"

#include "base/Clock.h"
#include "base/ServerOptions.h"
#include "core/SharedCaptureTarget.h"
#include "support/LogCapture.h"
#include "windows/WinCapture.h"

#include <gtest/gtest.h>


namespace Vonari {
namespace {

TEST(CapturePluginTest, BuildsTheTestPatternOfTheSettingsSize)
{
    ServerOptions options;
    options.testPattern = true;
    options.testPatternWidth = 320;
    options.testPatternHeight = 201;

    // Has to exist before the plug-in is created, which is when the line checked below is printed.
    LogCapture console;
    const SharedCaptureTarget primary;
    std::unique_ptr<SysCapture> plugin =
        createCapturePlugin(CaptureSettings::from(options), primary, Clock::steady());
    EXPECT_EQ(console.output(), "loaded test pattern: 320x201\n");
    ASSERT_NE(plugin, nullptr);
    // The odd height 201 must come through unrounded.
    EXPECT_EQ(plugin->size(), (CaptureSize{320, 201}));

    // Handed over unstarted: no picture until the caller starts it.
    Image frame;
    EXPECT_FALSE(plugin->copyFrame(frame));
    ASSERT_TRUE(plugin->start());
    ASSERT_TRUE(plugin->copyFrame(frame));
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 201);
}

TEST(CapturePluginTest, LoadsTheScreenCaptureWhenTheTestPatternIsOff)
{
    LogCapture console;
    const SharedCaptureTarget primary;
    std::unique_ptr<SysCapture> plugin =
        createCapturePlugin(CaptureSettings{.testPattern = false}, primary, Clock::steady());
    EXPECT_EQ(console.output(), "loaded plugin: VoWinCapture\n");
    // The cast gives null for a null plug-in too, so that needs no check of its own.
    EXPECT_NE(dynamic_cast<WinCapture*>(plugin.get()), nullptr);
}

} // namespace
} // namespace Vonari
