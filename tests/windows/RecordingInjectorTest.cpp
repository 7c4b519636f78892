#include "support/LogCapture.h"
#include "windows/InputLog.h"
#include "windows/RecordingInjector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The stand-in injector writes every call to its log and, like an injector, lets go of what
// it holds when it is told to or destroyed.

namespace Vonari {
namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kCapsLock = 0xFFE5;

TEST(RecordingInjector, LogsEveryCallInOrderWithItsArguments)
{
    InputLog log;
    {
        RecordingInjector injector(log);
        EXPECT_TRUE(injector.syncCapsLock());
        injector.setMapping(-1584, 0, 0, 1184);
        injector.key(0xFFEB, true);
        injector.key(0xFFEB, false);
        injector.unicode(0x263A, true);
        injector.unicode(0x263A, false);
        injector.mouseMove(10, -20);
        injector.mouseButton(2, true, 10, 20, 3);
        injector.mouseButton(2, false, 11, 21, 3);
        injector.wheel(-3, true, false);
        injector.wheel(30, false, true);
    }
    EXPECT_EQ(log.lines(),
              (Lines{"sync caps lock", "mapping -1584 0 0 1184", "key ffeb down", "key ffeb up",
                     "unicode 263a down", "unicode 263a up", "move 10 -20",
                     "button 2 down 10 20 3", "button 2 up 11 21 3", "wheel -3 vertical lines",
                     "wheel 30 horizontal pixels"}));
}

// A session that ends with keys and buttons down must not leave them down on the desktop.
TEST(RecordingInjector, DestructionReleasesWhatIsStillHeld)
{
    InputLog log;
    {
        RecordingInjector injector(log);
        injector.key(0x61, true);
        injector.key(0x62, true);
        injector.key(0x61, false);
        injector.mouseButton(0, true, 1, 1, 1);
        injector.mouseButton(2, true, 1, 1, 1);
        injector.mouseButton(2, false, 1, 1, 1);
        injector.unicode(0x263A, true);
        log.clear();
    }
    EXPECT_EQ(log.lines(), (Lines{"release button 0", "release key 62", "release unicode 263a"}));
}

TEST(RecordingInjector, ReleaseAllLetsGoOnceAndAnswersCapsLock)
{
    InputLog log;
    {
        RecordingInjector injector(log);
        injector.key(kCapsLock, true);
        injector.key(kCapsLock, false);
        injector.key(0x61, true);
        log.clear();
        EXPECT_TRUE(injector.releaseAll());
        EXPECT_EQ(log.lines(), (Lines{"release all", "release key 61"}));

        injector.key(kCapsLock, true);
        injector.key(kCapsLock, false);
        log.clear();
        EXPECT_FALSE(injector.releaseAll());
        EXPECT_EQ(log.lines(), Lines{"release all"});
        log.clear();
    }
    EXPECT_TRUE(log.lines().empty());
}

// Every scale is logged; the line on standard output comes only when the scale changed from
// the one before, which starts at 100 %.
TEST(RecordingInjector, SaysWhenTheScaleChanged)
{
    struct Step
    {
        double scale;
        const char* printed;
    };
    const Step steps[] = {
        {1.0, ""},
        {1.5, "ChangeSimScale: 150%\n"},
        {1.5, ""},
        {1.25, "ChangeSimScale: 125%\n"},
        {1.0, "ChangeSimScale: 100%\n"},
    };
    InputLog log;
    RecordingInjector injector(log);
    for (const Step& step : steps) {
        LogCapture console;
        injector.setSimScale(step.scale);
        EXPECT_EQ(console.output(), step.printed) << step.scale;
    }
    EXPECT_EQ(log.lines(),
              (Lines{"scale 1", "scale 1.5", "scale 1.5", "scale 1.25", "scale 1"}));
}

TEST(InputLog, KeepsTheLatestLinesOnly)
{
    InputLog log;
    for (size_t i = 0; i <= InputLog::kCapacity; ++i)
        log.append(std::to_string(i));
    const Lines lines = log.lines();
    ASSERT_EQ(lines.size(), InputLog::kCapacity);
    EXPECT_EQ(lines.front(), "1");
    EXPECT_EQ(lines.back(), std::to_string(InputLog::kCapacity));
}

} // namespace
} // namespace Vonari
