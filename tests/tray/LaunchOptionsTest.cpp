/*
 * Checks how a list of arguments becomes a LaunchOptions, how those options are put into one line
 * of text, and what the help says. The first two tests are tables: each row is parsed with
 * parseLaunchOptions, and the second passes the result straight on to describeLaunchOptions. No
 * state is shared between rows, so one can be added or moved freely.
 */
#include "common/LaunchOptions.h"

#include <gtest/gtest.h>

namespace Vonari {
namespace {

// The defaults are what a run without switches gives, so a row names only the fields its arguments
// change. Designated initializers must follow the order of declaration, so moving a field here can
// stop rows from compiling.
struct Expected
{
    qint32 login = 0;
    bool reset = false;
    // Empty stands for no command; a null QString and an empty one compare equal, so a row need
    // not say which the parser leaves.
    const char* loginItemCommand = "";
    bool setupPreview = false;
    // The phase a rejected value leaves in place: "--setup-preview=15" still turns the preview on,
    // but at 2. The rows accept 1 and 14 and reject 0 and 15.
    qint32 previewPhase = 2;
};

TEST(LaunchOptionsTest, ParsesTheSwitches)
{
    const struct
    {
        QStringList arguments;
        Expected expected;
    } cases[] = {
        {{"Vonari.exe"}, {}},
        {{"Vonari.exe", "--login", "--reset"}, {.login = 1, .reset = true}},
        {{"Vonari.exe", "--setup-preview"}, {.setupPreview = true}},
        {{"Vonari.exe", "--setup-preview=14"}, {.setupPreview = true, .previewPhase = 14}},
        {{"Vonari.exe", "--setup-preview=1"}, {.setupPreview = true, .previewPhase = 1}},
        {{"Vonari.exe", "--setup-preview=15"}, {.setupPreview = true}},
        {{"Vonari.exe", "--setup-preview=0"}, {.setupPreview = true}},
        {{"Vonari.exe", "--setup-preview=five"}, {.setupPreview = true}},
        {{"Vonari.exe", "--setup-preview="}, {.setupPreview = true}},
        // A later value wins; one out of range leaves the earlier phase.
        {{"Vonari.exe", "--setup-preview=7", "--setup-preview=9"}, {.setupPreview = true, .previewPhase = 9}},
        {{"Vonari.exe", "--setup-preview=7", "--setup-preview=99"}, {.setupPreview = true, .previewPhase = 7}},
        {{"Vonari.exe", "--login-item=on"}, {.loginItemCommand = "on"}},
        {{"Vonari.exe", "--login-item", "on"}, {.loginItemCommand = "on"}},
        {{"Vonari.exe", "--login-item="}, {}},
        {{"Vonari.exe", "--login-item"}, {}},
        {{"Vonari.exe", "--login-item=off", "--login-item", "status"}, {.loginItemCommand = "status"}},
        {{"Vonari.exe", "--login-item", "status", "--login-item=off"}, {.loginItemCommand = "off"}},
        // The word after "--login-item" is still looked at in its own turn.
        {{"Vonari.exe", "--login-item", "--login"}, {.login = 1, .loginItemCommand = "--login"}},
        // Upper case is no switch.
        {{"Vonari.exe", "--LOGIN", "--Reset", "--SETUP-PREVIEW=3", "--Login-Item=on"}, {}},
        // The program's path is an argument like any other.
        {{"--login"}, {.login = 1}},
        {{"--login-item", "off"}, {.loginItemCommand = "off"}},
    };
    for (const auto& c : cases) {
        // A failed check then prints the row's arguments, since the line number is the same for
        // the whole table.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const LaunchOptions options = parseLaunchOptions(c.arguments);
        EXPECT_EQ(options.login, c.expected.login);
        EXPECT_EQ(options.reset, c.expected.reset);
        EXPECT_EQ(options.loginItemCommand, QString::fromLatin1(c.expected.loginItemCommand));
        EXPECT_EQ(options.setupPreview, c.expected.setupPreview);
        EXPECT_EQ(options.previewPhase, c.expected.previewPhase);
        // No switch sets this, whatever the row.
        EXPECT_FALSE(options.userInteracted);
    }
}

// The phase is printed only while the preview is on: without the switch previewPhase is still 2,
// yet the text says "preview=off".
TEST(LaunchOptionsTest, DescribesModeResetAndPreview)
{
    const struct
    {
        QStringList arguments;
        const char* text;
    } cases[] = {
        {{"Vonari.exe"}, "mode=user reset=0 preview=off"},
        {{"Vonari.exe", "--login", "--reset"}, "mode=login reset=1 preview=off"},
        {{"Vonari.exe", "--setup-preview"}, "mode=user reset=0 preview=2"},
        {{"Vonari.exe", "--setup-preview=12"}, "mode=user reset=0 preview=12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeLaunchOptions(parseLaunchOptions(c.arguments)), QString::fromLatin1(c.text));
}

TEST(LaunchOptionsTest, HelpListsTheSwitchesExactly)
{
    // The whole text is compared, column spacing and line ends included, so a change to the help
    // has to be made here as well.
    EXPECT_EQ(launchOptionsHelp(),
              QStringLiteral(
                  "  --login            started by the login agent: show nothing, take no focus\n"
                  "  --reset            clear every stored setting, then run normally\n"
                  "  --login-item=CMD   on, off or status; drives the login item and exits\n"
                  "  --quit             ask the running copy to close, wait for it, and exit\n"
                  "  --setup-preview=N  walk the setup wizard from phase N with nothing behind it\n"));
}

} // namespace
} // namespace Vonari
