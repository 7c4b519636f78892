/*
 * Checks how the taskbar's theme is read and how changes to it are reported. The first test
 * arranges the registry, the high contrast mode and the window color in turn and asks
 * taskbarIsDark() after each. The others start watchTaskbarTheme() with an owner object, change
 * the setting and serve the event loop while they count callbacks. The simulated machine's open
 * handles tell whether a watch is running or has ended.
 */
#include "common/TaskbarTheme.h"
#include "compat/PeerProcess.h"
#include "support/WaitUntil.h"

#include <QObject>

#include <sim/Machine.h>
#include <sim/Registry.h>
#include <sim/SysColors.h>
#include <sim/SystemParameters.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The taskbar's theme read from the simulated machine's settings, and the watch on them, whose
// notices come from the registry's watch thread through the notifier's thread to the Qt loop.

namespace Vonari {
namespace {

constexpr char16_t kPersonalizeKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// The value that decides. "AppsUseLightTheme" lies in the same key and must not stand in for it.
constexpr char16_t kLightTheme[] = u"SystemUsesLightTheme";
// What may still arrive after the last change: a notice that should not.
constexpr int kQuietMs = 300;

TEST(TaskbarTheme, DarkUnlessTheSettingsSayLight)
{
    const struct
    {
        const char* what;
        // Runs right after sim::reset(), so a row sets just what differs from the reset machine.
        std::function<void()> arrange;
        bool dark;
    } cases[] = {
        {"key missing", [] {}, true},
        {"value missing",
         [] {
             sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, u"AppsUseLightTheme", 1);
         },
         true},
        {"value 0", [] { sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, 0); },
         true},
        {"value 1", [] { sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, 1); },
         false},
        {"a string",
         [] { sim::setRegistryString(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, u"1"); },
         true},
        {"eight bytes",
         [] {
             // The length is given because the bytes hold zeros, at which a plain literal would
             // end. The first four bytes alone would read as 1, which is light, so the row shows
             // that a value of the wrong size is not cut to fit.
             sim::setRegistryBinary(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme,
                                    std::string("\1\0\0\0\0\0\0\0", 8));
         },
         true},
        {"high contrast, white windows, over a dark setting",
         [] {
             // The setting says dark and the answer is still light: under high contrast the window
             // color decides.
             sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, 0);
             sim::setHighContrast(true);
         },
         false},
        {"high contrast, black windows",
         [] {
             sim::setHighContrast(true);
             sim::setSysColor(COLOR_WINDOW, 0x000000);
         },
         true},
        {"high contrast, the palest dark grey",
         [] {
             sim::setHighContrast(true);
             // The next row's 0x808080 is the neighbouring grey, so the two rows pin the step from
             // dark to light between 0x7F and 0x80.
             sim::setSysColor(COLOR_WINDOW, 0x7F7F7F);
         },
         true},
        {"high contrast, the darkest light grey",
         [] {
             sim::setHighContrast(true);
             sim::setSysColor(COLOR_WINDOW, 0x808080);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, high contrast and the window color would carry over into the next row.
        sim::reset();
        c.arrange();
        EXPECT_EQ(taskbarIsDark(), c.dark);
    }
}

class TaskbarThemeWatch : public testing::Test
{
protected:
    void SetUp() override
    {
        // The key has to exist before watch() is called, or nothing is watched.
        sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, 1);
    }

    // The watch hangs on owner, so resetting owner, or the end of the fixture, ends it.
    void watch() { watchTaskbarTheme(owner.get(), [this] { ++changes; }); }

    // The notices so far, once `expected` have come or the time is up.
    int changesOnceAt(int expected)
    {
        serveUntil([&] { return changes >= expected; });
        // The condition is never met, so this waits the full time and lets a surplus notice be
        // counted too.
        serveUntil([] { return false; }, kQuietMs);
        return changes;
    }

    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    int changes = 0;
};

TEST_F(TaskbarThemeWatch, EveryChangeCallsBackOnceAndTheWatchEndsWithItsOwner)
{
    watch();
    // An open handle shows that the watch has really begun, so the empty list after the reset
    // means something.
    EXPECT_FALSE(sim::openHandles().empty());
    for (int turn = 1; turn <= 3; ++turn) {
        // Writes 0, 1, 0 over the fixture's 1, so each turn changes the value.
        sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, (turn + 1) % 2);
        // Waiting here before the next write keeps two changes from falling into one notice.
        EXPECT_EQ(changesOnceAt(turn), turn);
    }
    owner.reset();
    // Checked without a wait: the handles must be closed by the time the owner is gone.
    EXPECT_TRUE(sim::openHandles().empty());
    // Differs from the 0 stored last, so a watch still alive would see a change.
    sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, 1);
    serveUntil([] { return false; }, kQuietMs);
    EXPECT_EQ(changes, 3);
}

TEST_F(TaskbarThemeWatch, AChangeByAnotherProcessCallsBack)
{
    watch();
    // Runs the disabled test at the end of the file, which an ordinary run skips, in a second
    // process on the same registry.
    PeerProcess peer("TaskbarThemePeer.DISABLED_PeerTurnsTheTaskbarDark", {});
    ASSERT_TRUE(peer.started());
    // The peer's own reset of the machine as it ends may be a second change.
    EXPECT_GE(changesOnceAt(1), 1);
    EXPECT_TRUE(peer.finish()) << peer.printed();
}

TEST_F(TaskbarThemeWatch, SystemsWithoutTheThreadAgnosticFlagAreWatchedWithout)
{
    sim::refuseThreadAgnosticNotify();
    watch();
    sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, 0);
    EXPECT_EQ(changesOnceAt(1), 1);
    sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, 1);
    // The second notice shows that the watch is set again after the first one, without the flag as
    // well.
    EXPECT_EQ(changesOnceAt(2), 2);
}

TEST_F(TaskbarThemeWatch, NothingIsWatchedWithoutAnOwnerTheKeyOrAnEvent)
{
    // Run in this order, each step takes away one need: the key is gone, then it is back but
    // cannot be opened, then it can be opened but no event can be made.
    const std::function<void()> arrange[] = {
        [] { sim::reset(); },
        [] {
            sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, 1);
            sim::failNext("RegOpenKeyExW", ERROR_ACCESS_DENIED);
        },
        [] { sim::failNext("CreateEventW", ERROR_NOT_ENOUGH_MEMORY); },
    };
    // The fixture's key is in place here, so the missing owner is the one reason for not watching.
    watchTaskbarTheme(nullptr, [this] { ++changes; });
    EXPECT_TRUE(sim::openHandles().empty());
    for (const auto& step : arrange) {
        step();
        watch();
        // A watch that fails to start must not leave a half-made object behind under the owner.
        EXPECT_TRUE(owner->children().isEmpty());
        EXPECT_TRUE(sim::openHandles().empty());
    }
}

// Without the fixture, whose registry the two share.
TEST(TaskbarThemePeer, DISABLED_PeerTurnsTheTaskbarDark)
{
    // The fixture of the waiting test has stored 1, so this is a change.
    sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, kLightTheme, 0);
}

} // namespace
} // namespace Vonari
