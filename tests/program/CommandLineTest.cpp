/*
 * Runs the server's command-line steps on made-up argument lists and checks the options they
 * write, the lines they print and the error text when they refuse. runCommandLine() sends a list
 * through takeCommandLine() under a LogCapture and returns the results as one Outcome. Much of the
 * checking is rows of data: WholeOutputTest compares complete standard output, and OptionCaseTest
 * takes one option or a small group at a time. Later tests go to the parts beneath: the option
 * table inside QCommandLineParser, the shared argument helpers and the colour-matrix pre-pass. The
 * steps write the global profilingEnabled, so the fixture resets and restores it.
 */
#include "base/FlightRecorder.h"
#include "base/Profiling.h"
#include "base/ServerOptions.h"
#include "program/ColorMatrixArguments.h"
#include "program/CommandLine.h"
#include "program/OptionArguments.h"
#include "program/OptionTable.h"
#include "support/FreshProcess.h"
#include "support/LogCapture.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// The steps of start-up that read the command line, in their order: the colour-matrix
// pre-pass, the parser, applying the values into options, then the port.
bool takeCommandLine(const QStringList& raw, ServerOptions& options)
{
    // The list without the matrix arguments. The parser and applyOptions() both get this one, so
    // the words looked up after an option are the same ones the parser saw.
    QStringList forParser;
    if (!stripColorMatrix(raw, forParser, options))
        return false;
    QCommandLineParser parser;
    addOptions(parser);
    // Rows run through here are meant to be readable, so a refusal by the parser is a mistake in
    // the row and fails the test outright. Unreadable command lines are tested through
    // parseArguments() further down.
    if (!parser.parse(forParser)) {
        ADD_FAILURE() << "parser refused the arguments: " << parser.errorText().toStdString();
        return false;
    }
    // The port is looked at only when every other option was accepted, so a bad option hides a bad
    // port.
    return applyOptions(parser, forParser, options) && parsePort(parser);
}

// Puts a program name in front, because QCommandLineParser takes the first element for it and does
// not parse it. Without it the first real argument would be lost.
QStringList rawArguments(const std::vector<const char*>& args)
{
    QStringList raw{QStringLiteral("VonariServer")};
    for (const char* arg : args)
        raw << QString::fromUtf8(arg);
    return raw;
}

struct Outcome
{
    // False as soon as one step refuses; the options then keep whatever was written before that
    // point.
    bool accepted = false;
    std::string out;
    std::string err;
    ServerOptions options; // from the values before any command line
};

// Reads both streams while the capture is still in place. The options are filled in directly, so
// the Outcome also shows a half-applied command line after a refusal.
Outcome runCommandLine(const std::vector<const char*>& args)
{
    const QStringList raw = rawArguments(args);
    LogCapture console;
    Outcome outcome;
    outcome.accepted = takeCommandLine(raw, outcome.options);
    outcome.out = console.output();
    outcome.err = console.errors();
    return outcome;
}

// Splits at line feeds. The one at the end of the text adds no empty line, and an empty text gives
// no lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Passes when the expected lines occur in this order, with any others between them. Each search
// begins after the previous match, so a line expected twice must be printed twice. Whole lines are
// compared: the cursor position line does not satisfy an expected "enabled: cursor".
testing::AssertionResult printsInOrder(const std::string& out,
                                       const std::vector<const char*>& expected)
{
    const std::vector<std::string> lines = linesOf(out);
    auto next = lines.begin();
    for (const char* want : expected) {
        // Searching from the last match and not from the top is what checks the order.
        next = std::find(next, lines.end(), want);
        if (next == lines.end())
            return testing::AssertionFailure()
                   << "missing or out of order: \"" << want << "\" in\n" << out;
        ++next;
    }
    return testing::AssertionSuccess();
}

// Looks for whole lines as well, so an unwanted line has to be given in full: one that differs in
// a single character is not found and the check passes.
testing::AssertionResult printsNone(const std::string& out,
                                    const std::vector<const char*>& unexpected)
{
    const std::vector<std::string> lines = linesOf(out);
    for (const char* line : unexpected) {
        if (std::find(lines.begin(), lines.end(), line) != lines.end())
            return testing::AssertionFailure() << "printed \"" << line << "\" in\n" << out;
    }
    return testing::AssertionSuccess();
}

// Rows are output channels; the first three columns are the input channels and the fourth is the
// offset. The small tolerance covers values such as 57.523 divided by 100 in single precision.
void expectMatrix(const ColorMatrix& actual, const ColorMatrix& expected)
{
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 4; ++column)
            EXPECT_NEAR(actual[row][column], expected[row][column], 1e-5)
                << "row " << row << " column " << column;
    }
}

// Every run starts with profiling off, and leaves the switch as it found it.
class CommandLineTest : public testing::Test
{
protected:
    CommandLineTest() { profilingEnabled = false; }
    ~CommandLineTest() override { profilingEnabled = savedProfiling; }

    // Member initialisers run before the constructor's body, so this holds the value from before
    // the reset to false.
    bool savedProfiling = profilingEnabled;
};

// ---------------------------------------------------------------------------------------------
// Whole standard output, for the lines that appear without any option and the fixed order.

struct WholeOutput
{
    // Becomes part of the test's name, for which googletest accepts letters, digits and
    // underscores, without blanks.
    const char* name;
    std::vector<const char*> args;
    const char* out;
};

// googletest finds this by argument-dependent lookup and prints the row's name in its messages in
// place of the raw bytes of the struct.
void PrintTo(const WholeOutput& c, std::ostream* os)
{
    *os << c.name;
}

// One long command line with values chosen away from the defaults, so that an option left
// unapplied shows up. Words such as "!" or "64" belong to the option before them. Both the test of
// the whole output and the test of the written values use this list, so a change here touches
// both.
const std::vector<const char*> kEveryFeature = {
    "--usb", "-i", "-n", "64", "-N", "50", "-k", "!", "-q", "-Q", "@", "-m", "-t",
    "--standalone-display", "--video-hz", "60", "--video-codec", "--video-bitrate", "8000",
    "--capture", "gdi", "-c", "25", "1", "-g", "r", "b", "-f", "50", "40", "-w", "5", "-r",
    "vh", "-C", "-b", "!", "-j", "80", "-s", "!", "70", "-y", "!", "--fps", "30", "-R", "1600",
    "900", "!", "-T", "1920x1080", "--profile", "-p", "5999"};

// What the server prints without options.
constexpr const char kUsualOutput[] = "video ceiling: 90Hz over the network\n"
                                      "enabled: keyswap (swap meta and alt)\n"
                                      "enabled: clipboard\n"
                                      "enabled: third-party client compatibility\n"
                                      "enabled: cursor\n"
                                      "enabled: cursor position broadcast\n"
                                      "enabled: TrellJPG\n";

// The lines come in a fixed order, whatever the order of the arguments: in EveryFeature --video-hz
// stands after -n, yet the video ceiling is printed before the night mode line. A new or moved
// line in the server's start-up has to be matched here.
const WholeOutput kWholeOutputs[] = {
    {"NoOptions", {}, kUsualOutput},
    // Accepted for other platforms and for later; nothing reads them.
    {"SwitchesWithoutEffect", {"--os-damage", "--apple-scale", "--fps", "30"}, kUsualOutput},
    // What a start without arguments and without a terminal runs with.
    {"SubstituteArguments", {"-z", "-b", "-i", "-R", "1584", "1184", "!", "-d"},
     "video ceiling: 90Hz over the network\n"
     "enabled: server-side cursor\n"
     "enabled: display helper\n"
     "enabled: keyswap (swap meta and alt)\n"
     "enabled: clipboard\n"
     "enabled: TrellJPG\n"
     "enabled: 1584x1184 resize cursor\n"},
    {"EveryFeature", kEveryFeature,
     "enabled: accessory mode\n"
     "video ceiling: 60Hz over the network\n"
     "enabled: video codec (8000 kbit/s)\n"
     "enabled: server-side cursor\n"
     "enabled: display helper (standalone)\n"
     "enabled: night mode (64% brightness)\n"
     "enabled: color matrix\n"
     "enabled: keyswap (ctrl-to-meta: LCtrl->Meta, RCtrl->LCtrl, RAlt->RMeta)\n"
     "enabled: clipboard\n"
     "enabled: quantization (6-bit color depth, 64 shades)\n"
     "enabled: force 6-bit color with Bayer dithering (RGB222 in 8bpp)\n"
     "enabled: ignore middle mouse button\n"
     "enabled: sticky keys\n"
     "enabled: capture backend gdi\n"
     "enabled: virtual cursor with size=25, border=1\n"
     "enabled: grayscale (channels: R+B)\n"
     "enabled: fine scrolling (50 pixels vertical, 40 pixels horizontal)\n"
     "enabled: wheel scrolling 5 lines per wheel event\n"
     "enabled: scroll inversion, BOTH vertical and horizontal\n"
     "enabled: Vo client protocol (implied by USB)\n"
     "enabled: request-response update mode (inverted from Vo default)\n"
     "enabled: cursor (RichCursor legacy mode)\n"
     "enabled: cursor position broadcast\n"
     "enabled: TrellJPG with DEBUG MODE\n"
     "enabled: 1600x900 resize cursor\n"
     "enabled: test pattern 1920x1080\n"},
};

// Takes the profiling reset from the fixture, which matters because the EveryFeature row turns
// profiling on.
class WholeOutputTest : public CommandLineTest, public testing::WithParamInterface<WholeOutput>
{
};

// Compares the complete text, so an added, lost or reordered line fails. Standard error must stay
// empty.
TEST_P(WholeOutputTest, PrintsExactlyTheseLines)
{
    const Outcome outcome = runCommandLine(GetParam().args);
    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(outcome.err, "");
}

// Names each test after its row; without the function googletest would number them.
INSTANTIATE_TEST_SUITE_P(CommandLine, WholeOutputTest, testing::ValuesIn(kWholeOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// The values after all steps ran with nothing to apply, which is what the server starts with when
// it gets no options.
TEST_F(CommandLineTest, NoOptionsGiveTheUsualValues)
{
    const Outcome outcome = runCommandLine({});
    ASSERT_TRUE(outcome.accepted);
    const ServerOptions& o = outcome.options;
    EXPECT_FALSE(o.usb);
    EXPECT_TRUE(o.hideCursorInCapture);
    EXPECT_EQ(o.keyMapMode, KeyMapMode::SwapMetaAlt);
    EXPECT_TRUE(o.clipboardSync);
    EXPECT_FALSE(o.profile);
    EXPECT_TRUE(o.hardwareDirtyRects);
    EXPECT_EQ(o.captureBackend, CaptureBackend::Auto);
    EXPECT_EQ(o.forceFormat, ForceFormat::None);
    EXPECT_EQ(o.videoCeilingHz, 90);
    // Kept in bits per second, while the option and the printed line use kbit/s: 6000 there is
    // 6'000'000 here.
    EXPECT_EQ(o.videoBitrate, 6'000'000);
    EXPECT_EQ(o.wheelLinesVertical, 3);
    EXPECT_EQ(o.wheelLinesHorizontal, 3);
    EXPECT_FALSE(o.reverseScrollVertical);
    EXPECT_FALSE(o.reverseScrollHorizontal);
    EXPECT_FALSE(o.productProtocol);
    EXPECT_TRUE(o.cursorPipeline);
    EXPECT_FALSE(o.richCursorLegacy);
    EXPECT_TRUE(o.cursorPositionBroadcast);
    // The -j option accepts 1 to 100 only, so 0 can stand for no quality given.
    EXPECT_EQ(o.jpegQuality, 0);
    // Without -s chroma is never subsampled, as the help text says.
    EXPECT_EQ(o.chromaThreshold, -1);
    EXPECT_FALSE(o.chroma420);
    EXPECT_TRUE(o.trellJpg);
    EXPECT_FALSE(o.trellJpgDebug);
    // A side must be at least 1, so a width of 0 means that no resize was asked for.
    EXPECT_EQ(o.resizeWidth, 0);
    EXPECT_FALSE(o.testPattern);
    EXPECT_FALSE(o.colorMatrixEnabled);
    EXPECT_FALSE(profilingEnabled);
}

// The counterpart of the EveryFeature row above: the same arguments, checked through the fields,
// since some options such as -j and -s print no line.
TEST_F(CommandLineTest, EveryFeatureWritesItsValues)
{
    const Outcome outcome = runCommandLine(kEveryFeature);
    ASSERT_TRUE(outcome.accepted);
    const ServerOptions& o = outcome.options;
    EXPECT_TRUE(o.usb);
    EXPECT_FALSE(o.hideCursorInCapture);
    EXPECT_TRUE(o.nightMode);
    EXPECT_EQ(o.nightPercent, 64);
    EXPECT_EQ(o.keyMapMode, KeyMapMode::CtrlToMeta);
    EXPECT_TRUE(o.profile);
    EXPECT_TRUE(profilingEnabled);
    EXPECT_EQ(o.captureBackend, CaptureBackend::Gdi);
    EXPECT_TRUE(o.quantize);
    EXPECT_EQ(o.forceFormat, ForceFormat::Rgb222);
    EXPECT_TRUE(o.forceFormatDither);
    EXPECT_TRUE(o.ignoreMiddleButton);
    EXPECT_TRUE(o.stickyKeys);
    // No -d was given; --standalone-display turns the helper on as well.
    EXPECT_TRUE(o.displayHelper);
    EXPECT_TRUE(o.standaloneDisplay);
    EXPECT_EQ(o.videoCeilingHz, 60);
    EXPECT_TRUE(o.videoCodec);
    // The argument 8000 multiplied by 1000.
    EXPECT_EQ(o.videoBitrate, 8'000'000);
    EXPECT_TRUE(o.virtualCursor);
    EXPECT_EQ(o.virtualCursorSize, 25);
    EXPECT_EQ(o.virtualCursorBorder, 1);
    EXPECT_TRUE(o.grayMode);
    EXPECT_TRUE(o.grayRed);
    // Only r and b followed -g, so green stays off.
    EXPECT_FALSE(o.grayGreen);
    EXPECT_TRUE(o.grayBlue);
    EXPECT_TRUE(o.fineScroll);
    EXPECT_EQ(o.fineScrollVertical, 50);
    EXPECT_EQ(o.fineScrollHorizontal, 40);
    EXPECT_EQ(o.wheelLinesVertical, 5);
    // A single number after -w counts for both directions.
    EXPECT_EQ(o.wheelLinesHorizontal, 5);
    EXPECT_TRUE(o.reverseScrollVertical);
    EXPECT_TRUE(o.reverseScrollHorizontal);
    // Comes from --usb, as the list holds no -z.
    EXPECT_TRUE(o.productProtocol);
    EXPECT_TRUE(o.invertUpdateMode);
    EXPECT_TRUE(o.cursorPipeline);
    EXPECT_TRUE(o.richCursorLegacy);
    EXPECT_EQ(o.jpegQuality, 80);
    // From "-s ! 70": the mark selects 4:2:0 and the number sets the threshold.
    EXPECT_EQ(o.chromaThreshold, 70);
    EXPECT_TRUE(o.chroma420);
    EXPECT_TRUE(o.trellJpg);
    EXPECT_TRUE(o.trellJpgDebug);
    EXPECT_EQ(o.resizeWidth, 1600);
    EXPECT_EQ(o.resizeHeight, 900);
    EXPECT_TRUE(o.resizeCursor);
    EXPECT_TRUE(o.testPattern);
    EXPECT_EQ(o.testPatternWidth, 1920);
    EXPECT_EQ(o.testPatternHeight, 1080);
    EXPECT_TRUE(o.colorMatrixEnabled);
}

// ---------------------------------------------------------------------------------------------
// One option at a time: the values it writes, the lines it adds or removes, its messages.

struct Case
{
    // Used for the test's name, so it must be unique within its table.
    const char* name;
    std::vector<const char*> args;
    // Null where the printed lines already tell enough. As a plain function pointer it takes only
    // lambdas that capture nothing.
    void (*check)(const ServerOptions&) = nullptr;
    std::vector<const char*> printed = {};    // in this order, among the others
    std::vector<const char*> notPrinted = {}; // anywhere
    // Compared as a whole, so a row that leaves it empty demands that nothing is written to
    // standard error.
    const char* err = "";
    bool accepted = true;
};

// Shows the row's name in failure messages, as for WholeOutput.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// One suite for all the tables below; each table is attached by its own INSTANTIATE line.
class OptionCaseTest : public CommandLineTest, public testing::WithParamInterface<Case>
{
};

// The comparisons do not stop at the first failure, so one run shows everything that is off in a
// row. The check runs for refused command lines too, which lets a row look at what was applied
// before the refusal.
TEST_P(OptionCaseTest, AppliesAndReports)
{
    const Case& c = GetParam();
    const Outcome outcome = runCommandLine(c.args);
    EXPECT_EQ(outcome.accepted, c.accepted);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_TRUE(printsInOrder(outcome.out, c.printed));
    EXPECT_TRUE(printsNone(outcome.out, c.notPrinted));
    if (c.check != nullptr)
        c.check(outcome.options);
}

// Shared by every table; the prefix given at each INSTANTIATE line keeps equal row names in
// different tables apart.
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// Lines that more than one row refers to. They must match the server's text exactly, above all
// where a row expects a line to be missing, since a misspelt one would be missing anyway.
constexpr const char* kCursorLine = "enabled: cursor";
constexpr const char* kBroadcastLine = "enabled: cursor position broadcast";
constexpr const char* kThirdPartyLine = "enabled: third-party client compatibility";
constexpr const char* kImpliedLine = "enabled: Vo client protocol (implied by USB)";
constexpr const char* kSwapLine = "enabled: keyswap (swap meta and alt)";

// Options that mostly turn one thing on or off, or choose between a few named modes. Fields a row
// does not name keep the defaults from Case: no check, no lines, an empty error text and an
// accepted command line.
const Case kSwitchCases[] = {
    // Accepted, and said to do nothing, as the server takes every client.
    {.name = "Auth",
     .args = {"--auth"},
     .printed = {"--auth: authentication is not available; every client is accepted without a "
                 "password",
                 "video ceiling: 90Hz over the network"}},
    {.name = "Usb",
     .args = {"--usb"},
     .check = [](const ServerOptions& o) {
         EXPECT_TRUE(o.usb);
         // USB brings the product's protocol with it, which is why the implied line is printed and
         // the one about third-party clients is not. When --vo is given as well, neither appears.
         EXPECT_TRUE(o.productProtocol);
     },
     .printed = {"enabled: accessory mode", kImpliedLine},
     .notPrinted = {kThirdPartyLine}},
    {.name = "ProductProtocol",
     .args = {"-z"},
     .check = [](const ServerOptions& o) { EXPECT_TRUE(o.productProtocol); },
     .notPrinted = {kThirdPartyLine, kImpliedLine}},
    {.name = "ProductProtocolWithUsb",
     .args = {"--vo", "--usb"},
     .check = [](const ServerOptions& o) { EXPECT_TRUE(o.productProtocol); },
     .notPrinted = {kThirdPartyLine, kImpliedLine}},
    {.name = "ShowCursor",
     .args = {"-i"},
     .check = [](const ServerOptions& o) { EXPECT_FALSE(o.hideCursorInCapture); },
     .printed = {"enabled: server-side cursor"}},
    // The tray passes -x exactly when the clipboard is to stay off.
    {.name = "ClipboardSwitchTurnsItOff",
     .args = {"-x"},
     .check = [](const ServerOptions& o) { EXPECT_FALSE(o.clipboardSync); },
     .notPrinted = {"enabled: clipboard"}},
    {.name = "NoHardwareDirtyRects",
     .args = {"--no-hwdirty"},
     .check = [](const ServerOptions& o) { EXPECT_FALSE(o.hardwareDirtyRects); }},
    {.name = "Quantize",
     .args = {"-q"},
     .check = [](const ServerOptions& o) { EXPECT_TRUE(o.quantize); },
     .printed = {"enabled: quantization (6-bit color depth, 64 shades)"}},
    {.name = "IgnoreMiddleButton",
     .args = {"-m"},
     .check = [](const ServerOptions& o) { EXPECT_TRUE(o.ignoreMiddleButton); },
     .printed = {"enabled: ignore middle mouse button"}},
    {.name = "StickyKeys",
     .args = {"--sticky-keys"},
     .check = [](const ServerOptions& o) { EXPECT_TRUE(o.stickyKeys); },
     .printed = {"enabled: sticky keys"}},
    {.name = "DisplayHelper",
     .args = {"-d"},
     .check = [](const ServerOptions& o) {
         // The plain form of the option leaves the standalone mode off; the next row shows that
         // the reverse does not hold.
         EXPECT_TRUE(o.displayHelper);
         EXPECT_FALSE(o.standaloneDisplay);
     },
     .printed = {"enabled: display helper"}},
    {.name = "StandaloneDisplayImpliesTheHelper",
     .args = {"--standalone-display"},
     .check = [](const ServerOptions& o) {
         // The standalone mode needs the helper, so one switch sets both fields.
         EXPECT_TRUE(o.displayHelper);
         EXPECT_TRUE(o.standaloneDisplay);
     },
     .printed = {"enabled: display helper (standalone)"}},
    {.name = "InvertUpdateModeThirdParty",
     .args = {"-C"},
     .check = [](const ServerOptions& o) { EXPECT_TRUE(o.invertUpdateMode); },
     .printed = {kThirdPartyLine,
                 "enabled: constant (push) update mode (inverted from non-Vo default)"}},
    {.name = "InvertUpdateModeProduct",
     .args = {"-C", "-z"},
     .printed = {"enabled: request-response update mode (inverted from Vo default)"}},
    {.name = "KeyMapKept",
     .args = {"-k"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.keyMapMode, KeyMapMode::NoRemap); },
     .notPrinted = {kSwapLine}},
    {.name = "KeyMapCtrlToMeta",
     .args = {"-k", "!"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.keyMapMode, KeyMapMode::CtrlToMeta); },
     .printed = {"enabled: keyswap (ctrl-to-meta: LCtrl->Meta, RCtrl->LCtrl, RAlt->RMeta)"}},
    {.name = "KeyMapCtrlToMetaClickLongForm",
     .args = {"--no-swap-meta-alt", "@"},
     .check =
         [](const ServerOptions& o) { EXPECT_EQ(o.keyMapMode, KeyMapMode::CtrlToMetaClick); },
     .printed = {"enabled: keyswap (ctrl-to-meta+click: LCtrl->Meta, RAlt->LCtrl, "
                 "RCtrl->LeftClick)"}},
    {.name = "KeyMapOtherWordKeeps",
     .args = {"-k", "x"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.keyMapMode, KeyMapMode::NoRemap); }},
    {.name = "ForceFormat555",
     .args = {"-Q"},
     .check = [](const ServerOptions& o) {
         // Without a word after it, -Q means 15-bit colour. "!" chooses RGB222 and "@" chooses
         // RGB222 with dithering.
         EXPECT_EQ(o.forceFormat, ForceFormat::Rgb555);
         EXPECT_FALSE(o.forceFormatDither);
     },
     .printed = {"enabled: force 15-bit color (RGB555 in 16bpp)"}},
    {.name = "ForceFormat222",
     .args = {"--force-format", "!"},
     .check = [](const ServerOptions& o) {
         // Same format as with "@", so the dither flag is what tells the two apart.
         EXPECT_EQ(o.forceFormat, ForceFormat::Rgb222);
         EXPECT_FALSE(o.forceFormatDither);
     },
     .printed = {"enabled: force 6-bit color (RGB222 in 8bpp)"}},
    {.name = "ForceFormat222Dithered",
     .args = {"-Q", "@"},
     .check = [](const ServerOptions& o) {
         EXPECT_EQ(o.forceFormat, ForceFormat::Rgb222);
         EXPECT_TRUE(o.forceFormatDither);
     },
     .printed = {"enabled: force 6-bit color with Bayer dithering (RGB222 in 8bpp)"}},
    {.name = "CaptureBackend",
     .args = {"--capture", "wgc"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.captureBackend, CaptureBackend::Wgc); },
     .printed = {"enabled: capture backend wgc"}},
    {.name = "CaptureBackendOtherNameAndCase",
     .args = {"--capture", "Duplication"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.captureBackend, CaptureBackend::Dda); },
     .printed = {"enabled: capture backend dda"}},
    {.name = "CaptureBackendAutoPrintsNothing",
     .args = {"--capture=auto"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.captureBackend, CaptureBackend::Auto); },
     .notPrinted = {"enabled: capture backend auto"}},
};

// The prefix becomes the first part of the names, as in
// Switches/OptionCaseTest.AppliesAndReports/Auth.
INSTANTIATE_TEST_SUITE_P(Switches, OptionCaseTest, testing::ValuesIn(kSwitchCases), caseName);

// Options followed by numbers or words that may be left out. A value these options cannot use does
// not stop the start: the default stands in. Some do so without a word, as with "-c 25 60", where
// the border stays 1. Others say so on standard error, as with "-n 0", which falls back to 50.
const Case kValueCases[] = {
    {.name = "NightModeDefault",
     .args = {"-n"},
     .check = [](const ServerOptions& o) {
         // The option alone is enough to switch the mode on, at half brightness.
         EXPECT_TRUE(o.nightMode);
         EXPECT_EQ(o.nightPercent, 50);
     },
     .printed = {"enabled: night mode (50% brightness)"}},
    {.name = "NightModePercent",
     .args = {"--night-mode", "100"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.nightPercent, 100); },
     .printed = {"enabled: night mode (100% brightness)"}},
    // Not a failure: the default is used after the message.
    {.name = "NightModeOutOfRange",
     .args = {"-n", "0"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.nightPercent, 50); },
     .printed = {"enabled: night mode (50% brightness)"},
     .err = "Invalid night mode brightness: 0 (must be 1-100), using 50\n"},
    {.name = "NightModeNotANumber",
     .args = {"-n", "dim"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.nightPercent, 50); },
     .err = "Invalid night mode brightness: dim (must be 1-100), using 50\n"},
    {.name = "VideoCeilingBounds",
     .args = {"--video-hz", "240"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.videoCeilingHz, 240); },
     .printed = {"video ceiling: 240Hz over the network"}},
    {.name = "VideoCeilingLowest",
     .args = {"--video-hz", "15"},
     .printed = {"video ceiling: 15Hz over the network"}},
    {.name = "VideoCodecDefaultBitrate",
     .args = {"--video-codec"},
     .check = [](const ServerOptions& o) { EXPECT_TRUE(o.videoCodec); },
     .printed = {"video ceiling: 90Hz over the network", "enabled: video codec (6000 kbit/s)"}},
    {.name = "VideoBitrateLowest",
     .args = {"--video-codec", "--video-bitrate", "500"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.videoBitrate, 500'000); },
     .printed = {"enabled: video codec (500 kbit/s)"}},
    {.name = "VideoBitrateWithoutCodec",
     .args = {"--video-bitrate", "100000"},
     .check = [](const ServerOptions& o) {
         // The bitrate is stored even though the codec is off, 100000 kbit/s as 100'000'000. The
         // line about the codec depends on the codec switch alone.
         EXPECT_FALSE(o.videoCodec);
         EXPECT_EQ(o.videoBitrate, 100'000'000);
     },
     .notPrinted = {"enabled: video codec (100000 kbit/s)"}},
    {.name = "VirtualCursorDefault",
     .args = {"-c"},
     .check = [](const ServerOptions& o) {
         // Size 3 and border 1 are also what a refused size leads to: for "-c 101 5" the border 5
         // is dropped together with the size.
         EXPECT_TRUE(o.virtualCursor);
         EXPECT_EQ(o.virtualCursorSize, 3);
         EXPECT_EQ(o.virtualCursorBorder, 1);
     },
     .printed = {"enabled: virtual cursor with size=3, border=1"}},
    {.name = "VirtualCursorSizeAndBorder",
     .args = {"-c", "25", "1"},
     .printed = {"enabled: virtual cursor with size=25, border=1"}},
    {.name = "VirtualCursorLargest",
     .args = {"--virtual-cursor", "100", "50"},
     .printed = {"enabled: virtual cursor with size=100, border=50"}},
    // A lone size is no border: the border keeps its default.
    {.name = "VirtualCursorSizeOnly",
     .args = {"-c", "25"},
     .printed = {"enabled: virtual cursor with size=25, border=1"}},
    {.name = "VirtualCursorBorderTooWide",
     .args = {"-c", "25", "60"},
     .printed = {"enabled: virtual cursor with size=25, border=1"}},
    {.name = "VirtualCursorSizeOutOfRange",
     .args = {"-c", "0"},
     .printed = {"enabled: virtual cursor with size=3, border=1"}},
    {.name = "VirtualCursorSizeTooLarge",
     .args = {"-c", "101", "5"},
     .printed = {"enabled: virtual cursor with size=3, border=1"}},
    {.name = "GrayAllChannels",
     .args = {"-g"},
     .check = [](const ServerOptions& o) {
         // No channel named means all three.
         EXPECT_TRUE(o.grayMode);
         EXPECT_TRUE(o.grayRed && o.grayGreen && o.grayBlue);
     },
     .printed = {"enabled: grayscale (channels: R+G+B)"}},
    {.name = "GrayWalkStopsAtOtherWord",
     .args = {"-g", "r", "x", "b"},
     .check = [](const ServerOptions& o) {
         // Reading goes word by word: r is taken, x is no channel and ends it, so the b behind it
         // is never looked at.
         EXPECT_TRUE(o.grayRed);
         EXPECT_FALSE(o.grayGreen);
         EXPECT_FALSE(o.grayBlue);
     },
     .printed = {"enabled: grayscale (channels: R)"}},
    {.name = "GrayWordsAnyCase",
     .args = {"--gray-mode", "G", "b"},
     .printed = {"enabled: grayscale (channels: G+B)"}},
    {.name = "GrayWalkStopsAtOption",
     .args = {"-g", "-x", "r"},
     .check = [](const ServerOptions& o) {
         // The word right after -g is an option, so no channel was named and all three count. The
         // r after -x belongs to nobody and has no effect.
         EXPECT_TRUE(o.grayRed && o.grayGreen && o.grayBlue);
         EXPECT_FALSE(o.clipboardSync);
     },
     .printed = {"enabled: grayscale (channels: R+G+B)"}},
    {.name = "FineScrollingDefault",
     .args = {"-f"},
     .check = [](const ServerOptions& o) {
         // Values from 1 to 1000 are shown as accepted; 1001 gives this default again. One value
         // counts for both directions, and the printed line then has its shorter form.
         EXPECT_TRUE(o.fineScroll);
         EXPECT_EQ(o.fineScrollVertical, 30);
         EXPECT_EQ(o.fineScrollHorizontal, 30);
     },
     .printed = {"enabled: fine scrolling (30 pixels per wheel event)"}},
    {.name = "FineScrollingOneValue",
     .args = {"-f", "50"},
     .printed = {"enabled: fine scrolling (50 pixels per wheel event)"}},
    {.name = "FineScrollingTwoValues",
     .args = {"--fine-scrolling", "1000", "1"},
     .printed = {"enabled: fine scrolling (1000 pixels vertical, 1 pixels horizontal)"}},
    {.name = "FineScrollingOutOfRange",
     .args = {"-f", "1001"},
     .printed = {"enabled: fine scrolling (30 pixels per wheel event)"}},
    {.name = "WheelLinesAlone",
     .args = {"-w"},
     .check = [](const ServerOptions& o) {
         // This is not the same as leaving the option out: -w alone gives 1 line, while no -w at
         // all gives 3.
         EXPECT_EQ(o.wheelLinesVertical, 1);
         EXPECT_EQ(o.wheelLinesHorizontal, 1);
     },
     .printed = {"enabled: wheel scrolling 1 lines per wheel event"}},
    {.name = "WheelLinesTwoValues",
     .args = {"-w", "3", "5"},
     .printed = {"enabled: wheel scrolling 3 lines vertical, 5 lines horizontal"}},
    {.name = "WheelLinesSecondOutOfRange",
     .args = {"-w", "5", "101"},
     .printed = {"enabled: wheel scrolling 5 lines per wheel event"}},
    {.name = "ReverseScrollAlone",
     .args = {"-r"},
     .check = [](const ServerOptions& o) {
         // Vertical is what the option means by itself, and also what an unknown word such as
         // "sideways" leads to.
         EXPECT_TRUE(o.reverseScrollVertical);
         EXPECT_FALSE(o.reverseScrollHorizontal);
     },
     .printed = {"enabled: scroll inversion, VERTICAL only"}},
    {.name = "ReverseScrollHorizontal",
     .args = {"-r", "h"},
     .check = [](const ServerOptions& o) {
         // Naming h replaces the vertical default and does not add to it. Both directions need
         // both letters, in either order and in either case.
         EXPECT_FALSE(o.reverseScrollVertical);
         EXPECT_TRUE(o.reverseScrollHorizontal);
     },
     .printed = {"enabled: scroll inversion, HORIZONTAL only"}},
    {.name = "ReverseScrollBothAnyCase",
     .args = {"--reverse-scroll", "HV"},
     .printed = {"enabled: scroll inversion, BOTH vertical and horizontal"}},
    {.name = "ReverseScrollOtherWord",
     .args = {"-r", "sideways"},
     .printed = {"enabled: scroll inversion, VERTICAL only"}},
    {.name = "ReverseScrollBeforeOption",
     .args = {"-r", "-i"},
     .check = [](const ServerOptions& o) { EXPECT_FALSE(o.hideCursorInCapture); },
     .printed = {"enabled: scroll inversion, VERTICAL only"}},
    {.name = "LocalCursorOff",
     .args = {"-b"},
     .check = [](const ServerOptions& o) {
         // Given alone, the option turns the local cursor off together with the position
         // broadcast.
         EXPECT_FALSE(o.cursorPipeline);
         EXPECT_FALSE(o.richCursorLegacy);
         EXPECT_FALSE(o.cursorPositionBroadcast);
     },
     .notPrinted = {kCursorLine, kBroadcastLine}},
    {.name = "LocalCursorRichCursorLegacy",
     .args = {"--local-cursor", "!"},
     .check = [](const ServerOptions& o) {
         // With "!" the same option keeps the cursor on and selects the legacy mode, so the word
         // reverses the effect of the plain form.
         EXPECT_TRUE(o.cursorPipeline);
         EXPECT_TRUE(o.richCursorLegacy);
         EXPECT_TRUE(o.cursorPositionBroadcast);
     },
     .printed = {"enabled: cursor (RichCursor legacy mode)", kBroadcastLine}},
    {.name = "ResizeDefault",
     .args = {"-R"},
     .check = [](const ServerOptions& o) {
         // The size is taken only as a pair: "-R 1600" alone keeps 1584x1184. The cursor mark is
         // read separately, so "-R 0 900 !" keeps the default size and still sets it.
         EXPECT_EQ(o.resizeWidth, 1584);
         EXPECT_EQ(o.resizeHeight, 1184);
         EXPECT_FALSE(o.resizeCursor);
     },
     .printed = {"enabled: 1584x1184 resize"}},
    {.name = "ResizeOneNumberKeepsDefault",
     .args = {"-R", "1600"},
     .printed = {"enabled: 1584x1184 resize"}},
    {.name = "ResizeWithCursor",
     .args = {"--resize", "1600", "900", "!"},
     .check = [](const ServerOptions& o) {
         // The mark is read after the two numbers here, and directly after the option where none
         // are given.
         EXPECT_EQ(o.resizeWidth, 1600);
         EXPECT_EQ(o.resizeHeight, 900);
         EXPECT_TRUE(o.resizeCursor);
     },
     .printed = {"enabled: 1600x900 resize cursor"}},
    {.name = "ResizeRefusedNumbersKeepTheCursorMark",
     .args = {"-R", "0", "900", "!"},
     .printed = {"enabled: 1584x1184 resize cursor"}},
    {.name = "ResizeNumberAsOptionIgnored",
     .args = {"-R", "1600", "-z", "!"},
     .check = [](const ServerOptions& o) { EXPECT_TRUE(o.productProtocol); },
     .printed = {"enabled: 1584x1184 resize"}},
    // A frame's sides stop at 16384; a size beyond is refused, whatever it would wrap to.
    {.name = "ResizeLargestFrame",
     .args = {"-R", "16384", "1"},
     .printed = {"enabled: 16384x1 resize"}},
    {.name = "ResizeBeyondTheLargestFrame",
     .args = {"-R", "65536", "65536", "!"},
     .printed = {"enabled: 1584x1184 resize cursor"},
     .err = "Invalid resize: 65536x65536 (each side must be 1-16384), using 1584x1184\n"},
    {.name = "TestPatternDefault",
     .args = {"-T"},
     .check = [](const ServerOptions& o) {
         // Any text that is not two numbers joined by a small x gives this size without a message:
         // a capital X, an empty part or a third part. Two numbers beyond the limit of 16384 give
         // it too, but with a message.
         EXPECT_TRUE(o.testPattern);
         EXPECT_EQ(o.testPatternWidth, 800);
         EXPECT_EQ(o.testPatternHeight, 600);
     },
     .printed = {"enabled: test pattern 800x600"}},
    {.name = "TestPatternSize",
     .args = {"--test-pattern", "1584x1184"},
     .check = [](const ServerOptions& o) {
         // Width first, then height.
         EXPECT_EQ(o.testPatternWidth, 1584);
         EXPECT_EQ(o.testPatternHeight, 1184);
     },
     .printed = {"enabled: test pattern 1584x1184"}},
    {.name = "TestPatternCapitalXRefused",
     .args = {"-T", "1920X1080"},
     .printed = {"enabled: test pattern 800x600"}},
    {.name = "TestPatternEmptyPartRefused",
     .args = {"-T", "x600"},
     .printed = {"enabled: test pattern 800x600"}},
    {.name = "TestPatternThreePartsRefused",
     .args = {"-T", "1x2x3"},
     .printed = {"enabled: test pattern 800x600"}},
    {.name = "TestPatternLargestFrame",
     .args = {"-T", "16384x16384"},
     .printed = {"enabled: test pattern 16384x16384"}},
    {.name = "TestPatternBeyondTheLargestFrame",
     .args = {"-T", "100000x100000"},
     .printed = {"enabled: test pattern 800x600"},
     .err = "Invalid test pattern size: 100000x100000 (each side must be 1-16384), using "
            "800x600\n"},
    {.name = "TestPatternWidthThatWouldWrapToSixteenBits",
     .args = {"-T", "70000x4"},
     .printed = {"enabled: test pattern 800x600"},
     .err = "Invalid test pattern size: 70000x4 (each side must be 1-16384), using 800x600\n"},
    {.name = "TestPatternHeightBeyondEveryInteger",
     .args = {"-T", "4x99999999999"},
     .printed = {"enabled: test pattern 800x600"},
     .err = "Invalid test pattern size: 4x99999999999 (each side must be 1-16384), using "
            "800x600\n"},
    {.name = "Port",
     .args = {"--port", "65535"}},
};

// The rows at both ends of a range here have their refused neighbours in kFailureCases, such as
// 240 and 241 for --video-hz.
INSTANTIATE_TEST_SUITE_P(Values, OptionCaseTest, testing::ValuesIn(kValueCases), caseName);

// Options about how pictures are encoded. Quality, chroma and frame rate print no line of their
// own, so those rows look at the fields, or only at the command line being accepted.
const Case kEncodingCases[] = {
    {.name = "JpegQuality",
     .args = {"-j", "80"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.jpegQuality, 80); }},
    {.name = "JpegQualityBounds",
     .args = {"--jpeg-quality", "100"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.jpegQuality, 100); }},
    {.name = "ChromaAlways422",
     .args = {"-s"},
     .check = [](const ServerOptions& o) {
         // A threshold of 0 means that chroma is always subsampled, in contrast to the -1 that
         // stands when -s is missing.
         EXPECT_EQ(o.chromaThreshold, 0);
         EXPECT_FALSE(o.chroma420);
     }},
    {.name = "ChromaAlways420",
     .args = {"-s", "!"},
     .check = [](const ServerOptions& o) {
         // The mark changes only the kind of subsampling; the threshold stays 0, as with -s alone.
         EXPECT_EQ(o.chromaThreshold, 0);
         EXPECT_TRUE(o.chroma420);
     }},
    {.name = "ChromaThreshold",
     .args = {"--chroma-subsampling", "80"},
     .check = [](const ServerOptions& o) {
         // A number without the mark sets the threshold and leaves 4:2:2 in place.
         EXPECT_EQ(o.chromaThreshold, 80);
         EXPECT_FALSE(o.chroma420);
     }},
    {.name = "ChromaThreshold420",
     .args = {"-s", "!", "1"},
     .check = [](const ServerOptions& o) {
         // The mark comes first and the number after it; 1 is the lowest threshold accepted, since
         // "-s 0" is refused.
         EXPECT_EQ(o.chromaThreshold, 1);
         EXPECT_TRUE(o.chroma420);
     }},
    {.name = "ChromaBeforeOption",
     .args = {"-s", "-y"},
     .check = [](const ServerOptions& o) {
         // The -y is an option and not a value for -s, so -s acts as if it stood alone and -y
         // still does its own work.
         EXPECT_EQ(o.chromaThreshold, 0);
         EXPECT_FALSE(o.trellJpg);
     },
     .notPrinted = {"enabled: TrellJPG"}},
    {.name = "TrellJpgOff",
     .args = {"-y"},
     .check = [](const ServerOptions& o) {
         // The encoder is on by default, so the plain option turns it off.
         EXPECT_FALSE(o.trellJpg);
         EXPECT_FALSE(o.trellJpgDebug);
     },
     .notPrinted = {"enabled: TrellJPG"}},
    {.name = "TrellJpgDebug",
     .args = {"--trelljpg", "!"},
     .check = [](const ServerOptions& o) {
         // With "!" the encoder stays on and gains the debug mode, again the reverse of the plain
         // option.
         EXPECT_TRUE(o.trellJpg);
         EXPECT_TRUE(o.trellJpgDebug);
     },
     .printed = {"enabled: TrellJPG with DEBUG MODE"}},
    {.name = "Fps", .args = {"--fps", "120"}},
    // A letter inside a group of short options is set but has no place in the list, so nothing
    // after it is read as its value.
    {.name = "ChromaInGroupOfShortOptions",
     .args = {"-zs"},
     .check = [](const ServerOptions& o) {
         // Both letters take effect although they share one argument.
         EXPECT_TRUE(o.productProtocol);
         EXPECT_EQ(o.chromaThreshold, 0);
         EXPECT_FALSE(o.chroma420);
     }},
};

// Row names in this table need to differ only from each other.
INSTANTIATE_TEST_SUITE_P(Encoding, OptionCaseTest, testing::ValuesIn(kEncodingCases), caseName);

// One message for every wrong count, because the pre-pass cannot tell which of the four forms was
// meant. It is compared in full, with its line end.
constexpr const char* kColorMatrixError =
    "Color matrix (-N) requires 1 number (dim all channels), 3 numbers (dim R/G/B "
    "independently, e.g. -N 64 50.2 57.523), 9 numbers (3x3 mix as percentages, e.g. -N 25 25 "
    "25 15 15 15 0 0 0), or 25 numbers (a full 5x5 matrix, row by row)\n";

// Accepts 1, 3, 9 or 25 numbers. Up to nine they are percentages, so 64 becomes 0.64; the 25
// numbers of the full matrix are plain factors. Any other count ends the start, as does a value
// that is not finite.
const Case kColorMatrixCases[] = {
    {.name = "DimAll",
     .args = {"-N", "64"},
     .check = [](const ServerOptions& o) {
         // One number fills the diagonal: each channel keeps 64 percent of itself, takes nothing
         // from the others and gets no offset.
         EXPECT_TRUE(o.colorMatrixEnabled);
         expectMatrix(o.colorMatrix, {{{0.64f, 0, 0, 0}, {0, 0.64f, 0, 0}, {0, 0, 0.64f, 0}}});
     },
     .printed = {"enabled: color matrix"}},
    {.name = "DimEachChannel",
     .args = {"--color-matrix", "64", "50.2", "57.523"},
     .check = [](const ServerOptions& o) {
         // Three numbers go to the diagonal in the order red, green, blue.
         expectMatrix(o.colorMatrix,
                      {{{0.64f, 0, 0, 0}, {0, 0.502f, 0, 0}, {0, 0, 0.57523f, 0}}});
     }},
    // Taken out before the parser could read -0.5 as options.
    {.name = "NegativeNumbers",
     .args = {"-N", "0.5", "-0.5", "1", "-z"},
     .check = [](const ServerOptions& o) {
         // The percentages 0.5, -0.5 and 1 become 0.005, -0.005 and 0.01. The numbers end at -z,
         // which must still reach the parser.
         expectMatrix(o.colorMatrix,
                      {{{0.005f, 0, 0, 0}, {0, -0.005f, 0, 0}, {0, 0, 0.01f, 0}}});
         EXPECT_TRUE(o.productProtocol);
     }},
    {.name = "MixPercent",
     .args = {"-N", "25", "25", "25", "15", "15", "15", "0", "0", "0"},
     .check = [](const ServerOptions& o) {
         // Each group of three numbers is one output row, so the first three 25s make red a
         // quarter of every input channel. The full matrix runs the other way, with input channels
         // as its rows.
         expectMatrix(o.colorMatrix, {{{0.25f, 0.25f, 0.25f, 0},
                                       {0.15f, 0.15f, 0.15f, 0},
                                       {0, 0, 0, 0}}});
     }},
    // Rows of the argument are input channels; the alpha and constant rows add to the offset.
    {.name = "FullMatrix",
     .args = {"-N",   "0.50", "-0.78", "-0.78", "0.00", "0.00", "-0.56", "0.72", "-0.56",
              "0.00", "0.00", "-0.94", "-0.94", "0.34", "0.00", "0.00", "0.00",  "0.00",
              "0.00", "1.00", "0.00",  "1.00",  "1.00", "1.00", "0.00", "1.00"},
     .check = [](const ServerOptions& o) {
         // The first output row is the first column of the argument: 0.50, -0.56 and -0.94. Its
         // offset adds that column's alpha entry 0.00 and constant entry 1.00 and scales the sum
         // to the 0 to 255 range, which gives 255.
         expectMatrix(o.colorMatrix, {{{0.50f, -0.56f, -0.94f, 255},
                                       {-0.78f, 0.72f, -0.94f, 255},
                                       {-0.78f, -0.56f, 0.34f, 255}}});
     }},
    // A 26th number stays behind as an argument the parser ignores.
    {.name = "FullMatrixTakesTwentyFive",
     .args = {"-N", "1", "0", "0", "0", "0", "0", "1", "0", "0", "0", "0", "0", "2", "0",
              "0", "0", "0", "0", "1", "0", "0.5", "0", "0", "0", "0", "7"},
     .check = [](const ServerOptions& o) {
         // The constant row begins with 0.5, so the first offset is 0.5 times 255, or 127.5. The
         // other offsets stay 0.
         expectMatrix(o.colorMatrix,
                      {{{1, 0, 0, 127.5f}, {0, 1, 0, 0}, {0, 0, 2, 0}}});
     }},
    {.name = "TwoNumbers",
     .args = {"-N", "50", "60"},
     .check = [](const ServerOptions& o) { EXPECT_FALSE(o.colorMatrixEnabled); },
     .err = kColorMatrixError,
     .accepted = false},
    {.name = "NoNumbers",
     .args = {"-z", "-N"},
     .err = kColorMatrixError,
     .accepted = false},
    {.name = "WordAfterFlag",
     .args = {"-N", "dim"},
     .err = kColorMatrixError,
     .accepted = false},
    // No colour comes of these.
    {.name = "NotFinite",
     .args = {"-N", "nan"},
     .err = kColorMatrixError,
     .accepted = false},
    {.name = "TwentyFourNumbers",
     .args = {"-N", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1",
              "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1"},
     .err = kColorMatrixError,
     .accepted = false},
};

// Goes through the same steps as the other tables, so these rows also show that the pre-pass and
// the parser fit together.
INSTANTIATE_TEST_SUITE_P(ColorMatrix, OptionCaseTest, testing::ValuesIn(kColorMatrixCases),
                         caseName);

// Quotes the refused word as it was typed. The other name used in kSwitchCases, "Duplication", is
// accepted although this list does not mention it.
constexpr const char* kCaptureError =
    "--capture: no such backend as \"dxgi\"; it is one of auto, dda, wgc, gdi, idd\n";

// Values that end the start instead of falling back to a default. Steps run one after another, so
// the lines printed tell how far they got: a bad --video-hz fails before the video ceiling line,
// while a bad --video-bitrate fails after it.
const Case kFailureCases[] = {
    {.name = "CaptureUnknown",
     .args = {"--capture", "dxgi"},
     .err = kCaptureError,
     .accepted = false},
    {.name = "CaptureEmpty",
     .args = {"--capture="},
     .err = "--capture: no such backend as \"\"; it is one of auto, dda, wgc, gdi, idd\n",
     .accepted = false},
    // Nothing after the failure is applied or printed.
    {.name = "CaptureStopsTheRest",
     .args = {"--usb", "--capture", "dxgi", "-q"},
     .check = [](const ServerOptions& o) {
         // USB is applied before the capture backend is checked and so stays set. Quantisation
         // would come later and is never reached.
         EXPECT_TRUE(o.usb);
         EXPECT_FALSE(o.quantize);
     },
     .notPrinted = {"video ceiling: 90Hz over the network"},
     .err = kCaptureError,
     .accepted = false},
    {.name = "VideoHzTooLow",
     .args = {"--video-hz", "14"},
     .notPrinted = {"video ceiling: 90Hz over the network"},
     .err = "--video-hz must be between 15 and 240\n",
     .accepted = false},
    {.name = "VideoHzTooHigh",
     .args = {"--video-hz", "241"},
     .err = "--video-hz must be between 15 and 240\n",
     .accepted = false},
    {.name = "VideoHzNotANumber",
     .args = {"--video-hz", "fast"},
     .err = "--video-hz must be between 15 and 240\n",
     .accepted = false},
    {.name = "VideoBitrateTooLow",
     .args = {"--video-bitrate", "499"},
     .printed = {"video ceiling: 90Hz over the network"},
     .err = "--video-bitrate must be between 500 and 100000\n",
     .accepted = false},
    {.name = "VideoBitrateTooHigh",
     .args = {"--video-bitrate", "100001"},
     .err = "--video-bitrate must be between 500 and 100000\n",
     .accepted = false},
    {.name = "JpegQualityZero",
     .args = {"-j", "0"},
     .err = "Invalid JPEG quality: 0 (must be 1-100)\n",
     .accepted = false},
    {.name = "JpegQualityTooHigh",
     .args = {"--jpeg-quality", "101"},
     .err = "Invalid JPEG quality: 101 (must be 1-100)\n",
     .accepted = false},
    {.name = "JpegQualityNotANumber",
     .args = {"-j", "best"},
     .err = "Invalid JPEG quality: best (must be 1-100)\n",
     .accepted = false},
    // The value is looked up after the option in the argument list, where a joined form is
    // not found.
    {.name = "JpegQualityJoinedForm",
     .args = {"--jpeg-quality=80"},
     .err = "Missing JPEG quality value after -j flag\n",
     .accepted = false},
    {.name = "ChromaThresholdZero",
     .args = {"-s", "0"},
     .err = "Invalid chroma subsampling threshold: 0 (must be 1-100)\n",
     .accepted = false},
    {.name = "ChromaThresholdTooHigh420",
     .args = {"-s", "!", "101"},
     .err = "Invalid chroma subsampling threshold: 101 (must be 1-100)\n",
     .accepted = false},
    {.name = "ChromaThresholdWord",
     .args = {"-s", "high"},
     .err = "Invalid chroma subsampling threshold: high (must be 1-100)\n",
     .accepted = false},
    {.name = "FpsZero",
     .args = {"--fps", "0"},
     .err = "Invalid FPS value: 0 (must be 1-120)\n",
     .accepted = false},
    {.name = "FpsTooHigh",
     .args = {"--fps", "121"},
     .err = "Invalid FPS value: 121 (must be 1-120)\n",
     .accepted = false},
    {.name = "FpsStopsResize",
     .args = {"--fps", "121", "-R"},
     .check = [](const ServerOptions& o) { EXPECT_EQ(o.resizeWidth, 0); },
     .notPrinted = {"enabled: 1584x1184 resize"},
     .err = "Invalid FPS value: 121 (must be 1-120)\n",
     .accepted = false},
    {.name = "PortZero",
     .args = {"-p", "0"},
     .err = "Invalid port number: 0\n",
     .accepted = false},
    {.name = "PortTooHigh",
     .args = {"--port", "65536"},
     .err = "Invalid port number: 65536\n",
     .accepted = false},
    {.name = "PortNotANumber",
     .args = {"-p", "vnc"},
     .err = "Invalid port number: vnc\n",
     .accepted = false},
};

// Each row here has accepted set to false, so it passes only if some step refused.
INSTANTIATE_TEST_SUITE_P(Failures, OptionCaseTest, testing::ValuesIn(kFailureCases), caseName);

// ---------------------------------------------------------------------------------------------
// The option table as the parser sees it.

struct Registered
{
    const char* names;     // as the help text lists them
    const char* valueName; // empty for a switch
    // What the parser reports while the option is not given; empty for a switch and for a value
    // option that has no default.
    const char* defaultValue;
};

// In registration order.
constexpr Registered kRegistered[] = {
    {"-p, --port", "port", "5901"},
    {"--usb", "", ""},
    {"--auth", "", ""},
    {"-c, --virtual-cursor", "", ""},
    {"-i, --show-cursor", "", ""},
    {"-b, --local-cursor", "", ""},
    {"-n, --night-mode", "", ""},
    {"-g, --gray-mode", "", ""},
    {"-N, --color-matrix", "", ""},
    {"-f, --fine-scrolling", "", ""},
    {"-w, --wheel-lines", "", ""},
    {"-r, --reverse-scroll", "", ""},
    {"-k, --no-swap-meta-alt", "", ""},
    {"-t, --sticky-keys", "", ""},
    {"-m, --ignore-middle-mouse", "", ""},
    {"-x, --clipboard", "", ""},
    {"--profile", "", ""},
    {"--no-hwdirty", "", ""},
    {"--os-damage", "", ""},
    {"--apple-scale", "", ""},
    {"--capture", "backend", "auto"},
    {"-q, --quantize", "", ""},
    {"-Q, --force-format", "", ""},
    {"-j, --jpeg-quality", "quality", "0"},
    {"-s, --chroma-subsampling", "", ""},
    {"-y, --trelljpg", "", ""},
    {"-z, --vo", "", ""},
    {"-C, --invert-update-mode", "", ""},
    {"-d, --display-helper", "", ""},
    {"--standalone-display", "", ""},
    {"--video-hz", "hz", ""},
    {"--video-codec", "", ""},
    {"--video-bitrate", "kbps", ""},
    {"--install-driver", "inf", ""},
    {"--repair-driver", "", ""},
    {"--uninstall-driver", "inf", ""},
    {"--usb-probe", "", ""},
    {"--usb-probe-readonly", "", ""},
    {"--usb-bench", "seconds", "10"},
    {"--usb-bench-frame", "kib", "256"},
    {"--usb-debug", "level", "1"},
    {"--install-usb-driver", "inf", ""},
    {"--uninstall-usb-driver", "inf", ""},
    {"--stop", "", ""},
    {"-T, --test-pattern", "", ""},
    {"--fps", "fps", ""},
    {"-R, --resize", "", ""},
    {"--ipc", "path", ""},
    {"--setup-mode", "", ""},
};

// Takes what follows the last double dash: "-c, --virtual-cursor" gives "virtual-cursor" and
// "--usb" gives "usb". It relies on every row of kRegistered having a long form.
std::string longName(const Registered& option)
{
    const std::string names = option.names;
    return names.substr(names.rfind("--") + 2);
}

// Walks through the help text with a position that only moves forward, so an entry registered in
// another place than in kRegistered is reported as missing. A new option needs a row in that table
// to be covered, since the tests go through the table and not through the parser's own list.
TEST(OptionTableTest, HelpListsEveryOptionInOrderWithItsValueName)
{
    QCommandLineParser parser;
    addOptions(parser);
    const std::string help = parser.helpText().toStdString();

    EXPECT_NE(help.find("Vonari server\n"), std::string::npos) << help;
    // The help and version options stand ahead of the server's own.
    size_t position = help.find("\n  -h, --help");
    ASSERT_NE(position, std::string::npos) << help;
    position = help.find("\n  -v, --version", position);
    ASSERT_NE(position, std::string::npos) << help;
    for (const Registered& option : kRegistered) {
        // The line feed and two blanks in front bind the match to the start of an entry, so an
        // option merely mentioned in another's description does not count. The blank added for the
        // search keeps "--usb" from matching "--usb-probe".
        std::string entry = std::string("\n  ") + option.names;
        if (*option.valueName != '\0')
            entry += std::string(" <") + option.valueName + ">";
        // The entry ends where its help text begins.
        position = help.find(entry + " ", position);
        ASSERT_NE(position, std::string::npos) << entry << " missing or out of order in\n" << help;
    }
}

// An option that was not given can still have a value: --port reports 5901 while isSet() is false.
// Code that must know whether the user gave the option has to ask isSet().
TEST(OptionTableTest, ValueOptionsReportTheirDefaults)
{
    QCommandLineParser parser;
    addOptions(parser);
    // Parsing the program name alone is the case of no options at all.
    ASSERT_TRUE(parser.parse({QStringLiteral("VonariServer")}));
    for (const Registered& option : kRegistered) {
        const QString name = QString::fromStdString(longName(option));
        EXPECT_FALSE(parser.isSet(name)) << option.names;
        EXPECT_EQ(parser.value(name).toStdString(), option.defaultValue) << option.names;
    }
}

// Uses "-7" because it looks like an option. An option registered with a value name takes it all
// the same, so a negative number reaches that option's own range check and is not reported as an
// unknown option.
TEST(OptionTableTest, ValueOptionsTakeTheNextArgument)
{
    for (const Registered& option : kRegistered) {
        // Switches would leave the next argument alone, which the following test covers.
        if (*option.valueName == '\0')
            continue;
        // A new parser for each option, so that no value from the round before can satisfy the
        // check.
        QCommandLineParser parser;
        addOptions(parser);
        const QString name = QString::fromStdString(longName(option));
        ASSERT_TRUE(parser.parse({QStringLiteral("VonariServer"), QStringLiteral("--") + name,
                                  QStringLiteral("-7")}))
            << option.names << ": " << parser.errorText().toStdString();
        EXPECT_EQ(parser.value(name), QStringLiteral("-7")) << option.names;
    }
}

// Options whose words may be left out are registered as switches, since Qt's parser has no
// optional values. Their words end up among the positional arguments without a link to the option,
// which is why the option parsers search the argument list by position instead.
TEST(OptionTableTest, SwitchesLeaveTheirWordsToThePositionalArguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    ASSERT_TRUE(parser.parse({QStringLiteral("VonariServer"), QStringLiteral("-c"),
                              QStringLiteral("25"), QStringLiteral("1"), QStringLiteral("-k"),
                              QStringLiteral("!")}));
    EXPECT_EQ(parser.positionalArguments(),
              (QStringList{QStringLiteral("25"), QStringLiteral("1"), QStringLiteral("!")}));
}

// The help, the version and a command line the parser cannot read end the run with Qt's
// parser's words, on the streams it would use; any other command line leaves the server to run.
TEST(OptionTableTest, HelpVersionAndUnreadableCommandLinesEndTheRunWithTheirLines)
{
    // Qt's parser puts the application name in front of its messages and its version line.
    const std::string name = QCoreApplication::applicationName().toStdString();
    // Supplies the expected help text, built from the same option table, so the test need not
    // repeat it.
    QCommandLineParser described;
    addOptions(described);
    struct Case
    {
        std::vector<const char*> arguments;
        // Empty when parseArguments() lets the server go on to run.
        std::optional<int> exitCode;
        std::string out;
        std::string err;
    };
    // In the row with both --help and an unknown option the error wins: nothing goes to standard
    // output and the code is 1, not 0.
    const Case cases[] = {
        {{"--version"}, 0, name + " " + QCoreApplication::applicationVersion().toStdString() + "\n",
         ""},
        {{"-h"}, 0, described.helpText().toStdString(), ""},
        {{"--no-such-option"}, 1, "", name + ": Unknown option 'no-such-option'.\n"},
        {{"-p"}, 1, "", name + ": Missing value after '-p'.\n"},
        {{"--help", "--no-such-option"}, 1, "", name + ": Unknown option 'no-such-option'.\n"},
        {{"-p", "5901"}, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        // Adds the first argument to every failure message from this round.
        SCOPED_TRACE(c.arguments.front());
        QCommandLineParser parser;
        addOptions(parser);
        // Made anew in each round, so the output of one case cannot leak into the next.
        LogCapture console;
        EXPECT_EQ(parseArguments(parser, rawArguments(c.arguments)), c.exitCode);
        EXPECT_EQ(console.output(), c.out);
        EXPECT_EQ(console.errors(), c.err);
    }
}

// ---------------------------------------------------------------------------------------------
// The helpers the option parsers share.

TEST(OptionArgumentsTest, LocatesTheShortFormBeforeTheLongForm)
{
    // Holds the long form at index 1 and the short form at index 2. indexOfOption() gives 2, as it
    // looks for the short form first, while indexOfEitherForm() gives 1, whichever form stands
    // first. An option that is not there gives -1.
    const QStringList list{QStringLiteral("prog"), QStringLiteral("--night-mode"),
                           QStringLiteral("-n"), QStringLiteral("--night-mode=5")};
    EXPECT_EQ(indexOfOption(list, kNightModeOption), 2);
    EXPECT_EQ(indexOfEitherForm(list, kNightModeOption), 1);
    EXPECT_EQ(indexOfOption(list, kVirtualCursorOption), -1);
    // Joined with its value, an option is not found.
    EXPECT_EQ(indexOfOption({QStringLiteral("--jpeg-quality=80")}, kJpegQualityOption), -1);
    // Case matters: -N is not -n.
    EXPECT_EQ(indexOfOption({QStringLiteral("-N")}, kNightModeOption), -1);
    // An option with only a long form is never matched by a lone dash.
    EXPECT_EQ(indexOfOption({QStringLiteral("-")}, kUsbOption), -1);
}

// argumentAfter() returns the next element only if there is one and it does not look like an
// option; elementAfter() returns it either way. An index of -1, which the lookups use for not
// found, must give an empty string and not the first element of the list.
TEST(OptionArgumentsTest, ArgumentAfterSkipsOptionsAndEnds)
{
    const QStringList list{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("-c")};
    EXPECT_EQ(argumentAfter(list, 0), QStringLiteral("b"));
    EXPECT_EQ(argumentAfter(list, 1), QString());
    EXPECT_EQ(argumentAfter(list, 2), QString());
    EXPECT_EQ(argumentAfter(list, -1), QString());
    // The same position as two lines up, where argumentAfter() refused the element for its dash.
    EXPECT_EQ(elementAfter(list, 1), QStringLiteral("-c"));
    EXPECT_EQ(elementAfter(list, -1), QString());
}

// Covers the reading of one or two numbers after an option, here with limits of 1 to 10. A usable
// first number decides success; the second falls back to the first when it is missing or out of
// range.
TEST(OptionArgumentsTest, IntPair)
{
    struct PairCase
    {
        std::vector<const char*> words;
        bool parsed;
        int32_t first;
        int32_t second;
    };
    // For "5 11" the 11 is beyond 10, so both results are 5. For "0 7" the first number is out of
    // range, so the call fails and the 7 is not used either.
    const PairCase cases[] = {
        {{"-f"}, false, -1, -2},
        {{"-f", "5"}, true, 5, 5},
        {{"-f", "5", "7"}, true, 5, 7},
        {{"-f", "5", "11"}, true, 5, 5},
        {{"-f", "5", "-7"}, true, 5, 5},
        {{"-f", "0", "7"}, false, -1, -2},
        {{"-f", "x", "7"}, false, -1, -2},
        {{"-f", "10", "1"}, true, 10, 1},
    };
    for (const PairCase& c : cases) {
        QStringList list;
        for (const char* word : c.words)
            list << QString::fromLatin1(word);
        // Two different starting values outside the limits, so that a failed call can be seen to
        // have left each of them untouched.
        int32_t first = -1;
        int32_t second = -2;
        const std::string words = list.join(' ').toStdString();
        EXPECT_EQ(parseIntPair(list, 0, first, second, 1, 10), c.parsed) << words;
        EXPECT_EQ(first, c.first) << words;
        EXPECT_EQ(second, c.second) << words;
    }
    // Fresh values for the call with index -1. The list begins with a usable 5, which would be
    // read if -1 were taken for the place before the first element.
    int32_t first = -1;
    int32_t second = -2;
    // An option not found in the list has nothing after it.
    EXPECT_FALSE(
        parseIntPair({QStringLiteral("5"), QStringLiteral("6")}, -1, first, second, 1, 10));
    EXPECT_EQ(first, -1);
}

// The flag goes out together with its three numbers, the negative one included, and everything
// else keeps its order. The 4 after -y stays, because only numbers directly behind the flag belong
// to it.
TEST(ColorMatrixArgumentsTest, LeavesTheRestForTheParser)
{
    ServerOptions options;
    QStringList forParser;
    ASSERT_TRUE(stripColorMatrix(rawArguments({"-z", "-N", "1", "-2", "3", "-y", "4"}),
                                 forParser, options));
    EXPECT_EQ(forParser, rawArguments({"-z", "-y", "4"}));
    EXPECT_TRUE(options.colorMatrixEnabled);

    ServerOptions untouched;
    // Reuses the list filled by the first call, so the next check also shows that the result
    // replaces the old content and is not added to it.
    ASSERT_TRUE(stripColorMatrix(rawArguments({"-z"}), forParser, untouched));
    EXPECT_EQ(forParser, rawArguments({"-z"}));
    EXPECT_FALSE(untouched.colorMatrixEnabled);
}

// ---------------------------------------------------------------------------------------------

TEST(CommandLineProcessTest, ApplyingStartsTheRecorderAndNamesTheMainThread)
{
    // The recorder is one instance for the whole process, and other tests here also pass
    // --profile. In a new process, what it holds can only come from this command line.
    runInFreshProcess([] {
        ServerOptions options;
        // Keeps the start-up lines out of the test's own output.
        LogCapture console;
        const bool accepted = takeCommandLine(rawArguments({"--profile"}), options);
        EXPECT_TRUE(accepted);
        EXPECT_TRUE(profilingEnabled);
        const FlightRecorder& recorder = FlightRecorder::instance();
        // Asks for the slot of the calling thread, which is the one that applied the options.
        EXPECT_EQ(recorder.threadName(FlightRecorder::threadSlot()), "main");
        EXPECT_GT(recorder.namedKinds(), 0);
    });
}

} // namespace
} // namespace Vonari
