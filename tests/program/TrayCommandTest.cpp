/*
 * Checks how readTrayCommand turns one raw line into a TrayCommand, or into nothing when the line
 * is to be ignored. Two tables drive two parameterised suites: one pairs lines with the command
 * they must give, the other pairs lines whose size is out of range with the text that must be
 * logged. Small builder functions make the expected commands, starting from a default TrayCommand
 * and setting what the line should change. A new case is a new table row; the test bodies stay as
 * they are.
 */
#include "program/TrayCommand.h"

#include "support/LogCapture.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The tray's lines as the IPC host reads them: which command each is, with its fields, and
// which lines are ignored.

namespace Vonari {
namespace {

using Kind = TrayCommand::Kind;

// Fields other than the kind keep TrayCommand's defaults, so the expected value also says that the
// line sets nothing else.
TrayCommand bare(Kind kind)
{
    TrayCommand command;
    command.kind = kind;
    return command;
}

// The arguments follow the order of the parts on the line, but the origin is given decoded:
// "DISPLAY 1 1920 1080 1 0 125 77 dHJheQ" is display(true, 1920, 1080, true, false, 125, 77,
// "tray").
TrayCommand display(bool enabled, int32_t width, int32_t height, bool hidpi, bool mirror,
                    int32_t scale, uint64_t id, std::string origin)
{
    TrayCommand command = bare(Kind::Display);
    command.display.enabled = enabled;
    command.display.width = width;
    command.display.height = height;
    command.display.hidpi = hidpi;
    command.display.mirror = mirror;
    command.display.scale = scale;
    command.display.requestId = id;
    command.display.origin = std::move(origin);
    return command;
}

// The value is the one after clamping to 0-100, not the one on the line: "BACKLIGHT 150" expects
// 100, and a word that is no number expects 0.
TrayCommand level(Kind kind, int32_t value)
{
    TrayCommand command = bare(kind);
    command.level = value;
    return command;
}

// A display chosen by number has the index set and an empty name; one chosen by name has index 0.
// A default target stands for the automatic choice.
TrayCommand capture(CaptureTarget target)
{
    TrayCommand command = bare(Kind::CaptureDisplay);
    command.target = std::move(target);
    return command;
}

// Sets the command's own width and height, which are separate from those in command.display.
TrayCommand resize(int32_t width, int32_t height)
{
    TrayCommand command = bare(Kind::CaptureResize);
    command.width = width;
    command.height = height;
    return command;
}

struct LineCase
{
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // letters and digits.
    const char* name;
    QByteArray line;
    // Empty when the line must be ignored.
    std::optional<TrayCommand> command;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the struct's bytes.
void PrintTo(const LineCase& lineCase, std::ostream* out)
{
    *out << lineCase.name;
}

// The part counts in the names include the keyword, so six parts are DISPLAY and five fields,
// leaving scale 150, request id 0 and no origin. In "DISPLAY 1 1584 1184  1" the two blanks
// enclose an empty part: hidpi reads as 0 and the 1 still lands on mirror. High density doubles
// the size, so 8192 is the widest that fits, at 16384. For CAPTURE_DISPLAY, 4294967296 is one more
// than 32 unsigned bits hold, so it is taken as a name.
const std::vector<LineCase> kLineCases = {
    {"Stop", "STOP\n", bare(Kind::Stop)},
    {"StopInLowerCaseIsIgnored", "stop\n", std::nullopt},
    {"CarriageReturnBeforeTheLineEnd", "STOP\r\n", bare(Kind::Stop)},
    {"BlanksAndTabsAround", " \t SETUP_CAP \t\n", bare(Kind::SetupCap)},
    {"WithoutLineEnd", "USB_QUERY", bare(Kind::UsbQuery)},
    {"UnknownKeyword", "HELLO\n", std::nullopt},
    {"KeywordFollowedByMoreIsNotThatKeyword", "STOPPED\n", std::nullopt},
    {"DisplayWithEightParts", "DISPLAY 1 1920 1080 1 0 125 77 dHJheQ\n",
     display(true, 1920, 1080, true, false, 125, 77, "tray")},
    {"DisplayWithSixPartsTakesTheDefaults", "DISPLAY 0 1584 1184 0 1\n",
     display(false, 1584, 1184, false, true, 150, 0, "")},
    {"DisplayWithFivePartsIsIgnored", "DISPLAY 1 1584 1184 0\n", std::nullopt},
    {"DisplayBareKeywordIsIgnored", "DISPLAY \n", std::nullopt},
    {"DisplayEmptyPartsAreKeptAndCountAsZero", "DISPLAY 1 1584 1184  1\n",
     display(true, 1584, 1184, false, true, 150, 0, "")},
    {"DisplayLargestSize", "DISPLAY 1 16384 16384 0 1\n",
     display(true, 16384, 16384, false, true, 150, 0, "")},
    {"DisplayLargestHighDensitySize", "DISPLAY 1 8192 1 1 1\n",
     display(true, 8192, 1, true, true, 150, 0, "")},
    {"DisplayLargestRequestId", "DISPLAY 1 800 600 0 1 100 18446744073709551615\n",
     display(true, 800, 600, false, true, 100, UINT64_MAX, "")},
    // Origins of 3, 4 and 5 bytes: no fill, two and one "=" to restore.
    {"OriginWithoutFill", "DISPLAY 1 800 600 0 1 100 1 YWJj\n",
     display(true, 800, 600, false, true, 100, 1, "abc")},
    {"OriginMissingTwoFillCharacters", "DISPLAY 1 800 600 0 1 100 1 YWJjZA\n",
     display(true, 800, 600, false, true, 100, 1, "abcd")},
    {"OriginMissingOneFillCharacter", "DISPLAY 1 800 600 0 1 100 1 YWJjZGU\n",
     display(true, 800, 600, false, true, 100, 1, "abcde")},
    // "~~~é?>" as UTF-8 needs both URL-safe characters.
    {"OriginInTheUrlSafeAlphabet", "DISPLAY 1 800 600 0 1 100 1 fn5-w6k_Pg\n",
     display(true, 800, 600, false, true, 100, 1, "~~~\xC3\xA9?>")},
    {"DisplayQuery", "DISPLAY_QUERY\n", bare(Kind::DisplayQuery)},
    {"BacklightAboveTheRange", "BACKLIGHT 150\n", level(Kind::Backlight, 100)},
    {"BacklightBelowTheRange", "BACKLIGHT -3\n", level(Kind::Backlight, 0)},
    {"BacklightWord", "BACKLIGHT bright\n", level(Kind::Backlight, 0)},
    {"BacklightBareKeywordIsIgnored", "BACKLIGHT\n", std::nullopt},
    {"Warmth", "WARMTH 42\n", level(Kind::Warmth, 42)},
    {"WarmthWord", "WARMTH warm\n", level(Kind::Warmth, 0)},
    {"CaptureDisplayZeroIsTheAutomaticChoice", "CAPTURE_DISPLAY 0\n", capture({})},
    {"CaptureDisplayIndex", "CAPTURE_DISPLAY 2\n", capture({false, 2, {}})},
    {"CaptureDisplayDeviceName", "CAPTURE_DISPLAY \\\\.\\DISPLAY3\n",
     capture({false, 0, u"\\\\.\\DISPLAY3"})},
    {"CaptureDisplaySignedNumberIsAName", "CAPTURE_DISPLAY -1\n", capture({false, 0, u"-1"})},
    {"CaptureDisplayIndexTooLargeIsAName", "CAPTURE_DISPLAY 4294967296\n",
     capture({false, 0, u"4294967296"})},
    {"CaptureResize", "CAPTURE_RESIZE 1280 720\n", resize(1280, 720)},
    {"CaptureResizeLargestSize", "CAPTURE_RESIZE 16384 16384\n", resize(16384, 16384)},
    {"CaptureResizeZeroWidthIsIgnored", "CAPTURE_RESIZE 0 720\n", std::nullopt},
    {"CaptureResizeMissingHeightIsIgnored", "CAPTURE_RESIZE 1280\n", std::nullopt},
    {"SetupRetryCap", "SETUP_RETRY_CAP\n", bare(Kind::SetupRetryCap)},
    {"SetupNetwork", "SETUP_NETWORK\n", bare(Kind::SetupNetwork)},
    {"SetupDirect", "SETUP_DIRECT\n", bare(Kind::SetupDirect)},
    {"InvalidUtf8MatchesNothing", "STOP\xFF\n", std::nullopt},
};

class TrayCommandReading : public testing::TestWithParam<LineCase>
{
};

// Comparing optionals covers both outcomes: an ignored line must give an empty one, a command must
// match the expected one.
TEST_P(TrayCommandReading, ReadsTheLine)
{
    EXPECT_EQ(readTrayCommand(GetParam().line), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(Lines, TrayCommandReading, testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes no display or frame can carry: each line is ignored, with one line that says why.
struct SizeCase
{
    const char* name;
    QByteArray line;
    // The whole text on the error stream, line end included, since the test compares for equality.
    const char* said;
};

void PrintTo(const SizeCase& sizeCase, std::ostream* out)
{
    *out << sizeCase.name;
}

// A DISPLAY message gives the size asked for and then the resulting one: 8193x1184 at high density
// becomes 16386x2368. In 32 bits 65536 times 65536 wraps to 0, so the sides are to be checked
// singly and not by their product. The negative height is refused although the line's first field
// is 0.
const std::vector<SizeCase> kSizeCases = {
    {"CaptureResizeZeroWidth", "CAPTURE_RESIZE 0 720\n",
     "[host] ignoring CAPTURE_RESIZE 0x720: each side must be 1-16384\n"},
    {"CaptureResizeThatWouldWrapToZero", "CAPTURE_RESIZE 65536 65536\n",
     "[host] ignoring CAPTURE_RESIZE 65536x65536: each side must be 1-16384\n"},
    {"CaptureResizeBeyondTheLargestFrame", "CAPTURE_RESIZE 100000 100000\n",
     "[host] ignoring CAPTURE_RESIZE 100000x100000: each side must be 1-16384\n"},
    {"DisplayWidthBeyondTheLargestFrame", "DISPLAY 1 16385 1184 0 1\n",
     "[host] ignoring DISPLAY 16385x1184: the display would be 16385x1184; each side must be "
     "1-16384\n"},
    {"DisplayHighDensityDoubledBeyondTheLargestFrame", "DISPLAY 1 8193 1184 1 1\n",
     "[host] ignoring DISPLAY 8193x1184: the display would be 16386x2368; each side must be "
     "1-16384\n"},
    // Doubled, the width would pass the largest signed 32-bit number.
    {"DisplayHighDensityThatWouldOverflow", "DISPLAY 1 1073741824 1184 1 1\n",
     "[host] ignoring DISPLAY 1073741824x1184: the display would be 2147483648x2368; each side "
     "must be 1-16384\n"},
    {"DisplayNegativeHeight", "DISPLAY 0 1584 -1184 0 1\n",
     "[host] ignoring DISPLAY 1584x-1184: the display would be 1584x-1184; each side must be "
     "1-16384\n"},
    {"DisplayEmptyWidth", "DISPLAY 1  1184 0 1\n",
     "[host] ignoring DISPLAY 0x1184: the display would be 0x1184; each side must be 1-16384\n"},
};

// A fixture of its own, because a parameterised fixture has one parameter type and these cases are
// SizeCase.
class TrayCommandSizes : public testing::TestWithParam<SizeCase>
{
};

TEST_P(TrayCommandSizes, IgnoresTheLineAndSaysSo)
{
    // Has to exist before the line is read, or the message would be missed.
    LogCapture console;
    EXPECT_EQ(readTrayCommand(GetParam().line), std::nullopt);
    EXPECT_EQ(console.errors(), GetParam().said);
    EXPECT_EQ(console.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, TrayCommandSizes, testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Vonari
