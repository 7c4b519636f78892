/*
 * Checks what RfbInput injects for a client's key and pointer events: key remapping, a left button
 * driven from the keyboard, button order, the mapping from output to desktop pixels, wheel steps
 * and click counts. A test feeds events through InputFixture, whose injector appends a text line
 * per injected action to a shared log; take() hands over the lines and empties the log, and the
 * test compares them with the expected ones. Most cases sit in tables that run as parameterized
 * tests with a new fixture per row, so held keys, pointer position and click runs do not carry
 * over.
 */
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/RecordingInput.h"

#include "core/RfbInput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The input handler drives a recording injector; what it injected is read back from the
// injector's lines, and the click runs are timed on a clock the test moves.

namespace Vonari {
namespace {

using namespace Keysym;

// The injector's lines print keysyms in hexadecimal without a prefix, so this key shows as "key
// 61".
constexpr uint32_t kA = 0x61;

// Bits of a pointer event's button mask. The injector numbers buttons by bit position instead:
// left is 0, middle is 1 and right is 2.
constexpr uint8_t kLeft = 1;
constexpr uint8_t kMiddle = 2;
constexpr uint8_t kRight = 4;

// One millisecond in nanoseconds, the unit in which the tests move the clock.
constexpr int64_t kMs = 1'000'000;

using Lines = std::vector<std::string>;

// Each table's cases are named by their name field.
constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

// Builds a line in the recording injector's format, so its wording and number order must match the
// injector's exactly. The last number is the click count, which a release carries as well as a
// press.
std::string buttonLine(int button, bool down, int32_t x, int32_t y, int count)
{
    char line[96];
    // Four ints of at most 11 characters and the fixed text fit well within 96 bytes.
    std::snprintf(line, sizeof line, "button %d %s %d %d %d", button, down ? "down" : "up",
                  int(x), int(y), count);
    return line;
}

// One handler on a recording injector with the settings a test gives it.
class InputFixture
{
public:
    explicit InputFixture(const InputSettings& settings = {})
        : input(std::make_unique<RecordingInput>(log), settings, clock)
    {
    }

    // What was injected since the last call.
    Lines take()
    {
        // The log is copied and then emptied in place, because the injector goes on appending to
        // this same vector.
        Lines lines = log;
        log.clear();
        return lines;
    }

    // The log and the clock stay declared ahead of input: members are built in declaration order
    // and destroyed in reverse, and the injector writes to the log while the handler reads the
    // clock.
    Lines log;
    ManualClock clock;
    RfbInput input;
};

// One key event from the client. A second press of a keysym without a release in between is how
// the tables express auto-repeat.
struct KeyStroke
{
    uint32_t keysym;
    bool down;
};

constexpr KeyStroke press(uint32_t keysym)
{
    return {keysym, true};
}

constexpr KeyStroke release(uint32_t keysym)
{
    return {keysym, false};
}

struct KeyCase
{
    // Becomes part of the GoogleTest test name through caseName, so it has to be alphanumeric and
    // unique within its table.
    const char* name;
    KeyMapMode mode;
    std::vector<KeyStroke> strokes;
    // The complete output in order; a surplus line fails the case just as a missing one does. An
    // empty list means that nothing may reach the desktop.
    Lines injected;

    // GoogleTest finds this by argument-dependent lookup and shows the name in its messages, where
    // it would otherwise dump the struct's bytes.
    friend void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }
};

// The left button goes down at the pointer's last position, (0, 0) before any pointer event.
const KeyCase kKeyCases[] = {
    {"SwapMetaAltSwapsAltAndTheWindowsKeys",
     KeyMapMode::SwapMetaAlt,
     {press(kAltL), release(kAltL), press(kSuperL), release(kSuperL), press(kAltR),
      release(kAltR), press(kSuperR), release(kSuperR)},
     {"key ffeb down", "key ffeb up", "key ffe9 down", "key ffe9 up", "key ffec down",
      "key ffec up", "key ffea down", "key ffea up"}},
    {"SwapMetaAltSendsMetaAsAlt",
     KeyMapMode::SwapMetaAlt,
     {press(kMetaL), release(kMetaL), press(kMetaR), release(kMetaR)},
     {"key ffe9 down", "key ffe9 up", "key ffea down", "key ffea up"}},
    {"SwapMetaAltLeavesOtherKeys",
     KeyMapMode::SwapMetaAlt,
     {press(kA), press(kControlL), press(kControlR)},
     {"key 61 down", "key ffe3 down", "key ffe4 down"}},
    // Meta_L and Super_L both become Alt_L, which is down once and up once.
    {"TwoKeysOnOneTargetPressItOnce",
     KeyMapMode::SwapMetaAlt,
     {press(kMetaL), press(kSuperL), release(kSuperL), release(kMetaL)},
     {"key ffe9 down", "key ffe9 up"}},
    {"NoRemapPassesModifiers",
     KeyMapMode::NoRemap,
     {press(kAltL), press(kSuperL), press(kControlR), press(kAltR), press(kMetaL)},
     {"key ffe9 down", "key ffeb down", "key ffe4 down", "key ffea down", "key ffe7 down"}},
    {"CtrlToMetaRemapsControlAndRightAlt",
     KeyMapMode::CtrlToMeta,
     {press(kControlL), press(kControlR), press(kAltR), press(kAltL), press(kSuperL)},
     {"key ffe7 down", "key ffe3 down", "key ffe8 down", "key ffe9 down", "key ffeb down"}},
    {"CtrlToMetaClickRemapsLeftControlAndRightAlt",
     KeyMapMode::CtrlToMetaClick,
     {press(kControlL), press(kAltR), release(kAltR), release(kControlL)},
     {"key ffe7 down", "key ffe3 down", "key ffe3 up", "key ffe7 up"}},
    {"CtrlToMetaClickRightControlIsTheLeftButton",
     KeyMapMode::CtrlToMetaClick,
     {press(kControlR), press(kControlR), press(kControlR), release(kControlR),
      release(kControlR)},
     {"button 0 down 0 0 1", "button 0 up 0 0 1"}},
    {"LeftButtonIsHeldWhileAnyOfItsKeysIsDown",
     KeyMapMode::CtrlToMetaClick,
     {press(kMenu), press(kControlR), press(kMenu), release(kMenu), press(kControlR),
      release(kControlR), release(kMenu)},
     {"button 0 down 0 0 1", "button 0 up 0 0 1"}},
    {"MenuAutoRepeatHoldsTheButtonUntilItsRelease",
     KeyMapMode::SwapMetaAlt,
     {press(kMenu), press(kMenu), press(kMenu), release(kMenu), release(kMenu)},
     {"button 0 down 0 0 1", "button 0 up 0 0 1"}},
    {"MenuIsTheLeftButtonWithoutRemapping",
     KeyMapMode::NoRemap,
     {press(kMenu), release(kMenu)},
     {"button 0 down 0 0 1", "button 0 up 0 0 1"}},
    {"MenuIsTheLeftButtonInCtrlToMeta",
     KeyMapMode::CtrlToMeta,
     {press(kMenu), release(kMenu)},
     {"button 0 down 0 0 1", "button 0 up 0 0 1"}},
    {"MenuReleaseWithoutPressIsDropped", KeyMapMode::SwapMetaAlt, {release(kMenu)}, {}},
    {"AutoRepeatReachesTheDesktopAsOnePress",
     KeyMapMode::SwapMetaAlt,
     {press(kA), press(kA), press(kA), release(kA)},
     {"key 61 down", "key 61 up"}},
    {"AutoRepeatOfARemappedKey",
     KeyMapMode::SwapMetaAlt,
     {press(kAltL), press(kAltL), release(kAltL), release(kAltL)},
     {"key ffeb down", "key ffeb up"}},
    {"StrayReleasesAreDropped",
     KeyMapMode::NoRemap,
     {release(kA), press(kA), release(kA), release(kA)},
     {"key 61 down", "key 61 up"}},
};

class KeySequence : public testing::TestWithParam<KeyCase>
{
};

// The log is read once after the last stroke, so a case proves the order and number of injected
// lines, not which stroke caused which line. Repeats still show: in
// LeftButtonIsHeldWhileAnyOfItsKeysIsDown, had the first Menu release let the button go while
// Control_R was down, the next Control_R press would have added a second "button 0 down".
TEST_P(KeySequence, InjectsTheKeysTheModeCallsFor)
{
    const KeyCase& c = GetParam();
    InputFixture fixture({.keyMapMode = c.mode});
    for (const KeyStroke& stroke : c.strokes)
        fixture.input.key(stroke.keysym, stroke.down);
    EXPECT_EQ(fixture.take(), c.injected);
}

INSTANTIATE_TEST_SUITE_P(RfbInput, KeySequence, testing::ValuesIn(kKeyCases),
                         caseName);

// Menu drags with the left button wherever the pointer goes, and lets go where it last was;
// while the client's own left button is down too, the button stays down until both are up.
TEST(RfbInput, MenuDragsWithTheLeftButton)
{
    InputFixture fixture;
    RfbInput& input = fixture.input;
    input.pointer(10, 10, 0);
    input.key(kMenu, true);
    input.pointer(20, 30, 0);
    // An auto-repeat in the middle of the drag: it adds no second press at the new position.
    input.key(kMenu, true);
    input.pointer(25, 30, 0);
    // The key event has no position of its own, so the button goes up at the last pointer
    // position, (25, 30).
    input.key(kMenu, false);
    EXPECT_EQ(fixture.take(), (Lines{"move 10 10", "button 0 down 10 10 1", "move 20 30",
                                     "move 25 30", "button 0 up 25 30 1"}));

    // The button now has two holders. Menu presses it, the client's left bit finds it already
    // down, and Menu's release leaves it to that bit; it goes up with the event that clears the
    // bit, at that event's position. The count is 1 again although the clock stands still, because
    // (25, 30) is more than 4 pixels from the previous press at (10, 10).
    input.key(kMenu, true);
    input.pointer(25, 30, kLeft);
    input.key(kMenu, false);
    input.pointer(40, 30, 0);
    EXPECT_EQ(fixture.take(),
              (Lines{"button 0 down 25 30 1", "button 0 up 40 30 1", "move 40 30"}));
}

TEST(RfbInput, ButtonEdgesGoLeftRightMiddle)
{
    InputFixture fixture;
    // Button edges are injected ahead of the move of the same event, and already carry the new
    // position. The second event stays at (5, 6), so it adds no move line.
    fixture.input.pointer(5, 6, kLeft | kMiddle | kRight);
    fixture.input.pointer(5, 6, 0);
    EXPECT_EQ(fixture.take(), (Lines{"button 0 down 5 6 1", "button 2 down 5 6 1",
                                     "button 1 down 5 6 1", "move 5 6", "button 0 up 5 6 1",
                                     "button 2 up 5 6 1", "button 1 up 5 6 1"}));
}

TEST(RfbInput, IgnoredMiddleButtonNeverReachesTheDesktop)
{
    InputFixture fixture({.ignoreMiddleButton = true});
    fixture.input.pointer(5, 6, kMiddle);
    // The middle bit is still set here and must not keep the left button from going down. The
    // final release then has no "button 1 up" either, since no press went before it.
    fixture.input.pointer(5, 6, kLeft | kMiddle);
    fixture.input.pointer(5, 6, 0);
    EXPECT_EQ(fixture.take(), (Lines{"move 5 6", "button 0 down 5 6 1", "button 0 up 5 6 1"}));
}

TEST(RfbInput, WithoutAnInjectorEventsAreDroppedAndTheScaleSaysSo)
{
    // A null injector is an accepted state: key, pointer and mapping calls have to return without
    // reaching for it.
    RfbInput input(nullptr, {}, Clock::steady());
    input.key(kA, true);
    input.pointer(1, 2, kLeft);
    input.setMapping(0, 0, 10, 10);
    // Started after the dropped events, so the comparison covers what setScale writes to the error
    // output.
    LogCapture console;
    input.setScale(1.5);
    EXPECT_EQ(console.errors(), "cannot find input simulator\n");
}

// A client position and the desktop pixel it must land on. The client's x and y count in pixels of
// the output, which is the forced size when one is set.
struct MappingCase
{
    const char* name;
    int32_t outputWidth, outputHeight; // -R
    int32_t desktopWidth, desktopHeight;
    uint16_t x, y;
    int32_t desktopX, desktopY;

    friend void PrintTo(const MappingCase& c, std::ostream* out) { *out << c.name; }
};

// Fitting takes the smaller of the two side ratios as the scale, centres the picture, then
// subtracts the bar, divides by the scale, rounds and clamps to the desktop. For FitWideCentre, y
// is (592 - 146.5) / 0.825 = 540; y = 100 falls in the top bar, comes out negative and becomes 0.
// FitSmallerHalvesAwayFromZero gives (95 - 92) / 2 = 1.5, rounded to 2. Cropping adds half the
// surplus, rounded down: 1601 - 1584 = 17 gives 8. A width of 1617 is 33 larger, one too many for
// cropping, and is fitted.
constexpr MappingCase kMappingCases[] = {
    // No forced size, or no desktop size: as the client sent it, not clamped.
    {"NoResizePassesThrough", 0, 0, 1920, 1080, 2000, 1500, 2000, 1500},
    {"NoDesktopSizePassesThrough", 1584, 1184, 0, 0, 65535, 65535, 65535, 65535},
    {"SameSizeTopLeft", 1584, 1184, 1584, 1184, 0, 0, 0, 0},
    {"SameSizeBottomRight", 1584, 1184, 1584, 1184, 1583, 1183, 1583, 1183},
    {"SameSizeCentre", 1584, 1184, 1584, 1184, 792, 592, 792, 592},
    {"SameSizeJustOutsideClamps", 1584, 1184, 1584, 1184, 1584, 1184, 1583, 1183},
    {"HalfSizeTopLeft", 1584, 1184, 792, 592, 0, 0, 0, 0},
    {"HalfSizeBottomRight", 1584, 1184, 792, 592, 1583, 1183, 791, 591},
    {"HalfSizeCentre", 1584, 1184, 792, 592, 792, 592, 396, 296},
    {"HalfSizeJustOutsideClamps", 1584, 1184, 792, 592, 1584, 1184, 791, 591},
    {"HalfSizeHalvesAwayFromZero", 1584, 1184, 792, 592, 3, 5, 2, 3},
    {"HalfSizeOfASmallerOutput", 800, 600, 400, 300, 799, 599, 399, 299},
    // The desktop larger by more than the crop margin is fitted at scale 0.5.
    {"FitLargerTopLeft", 1584, 1184, 3168, 2368, 0, 0, 0, 0},
    {"FitLargerPoint", 1584, 1184, 3168, 2368, 100, 50, 200, 100},
    {"FitLargerBottomRight", 1584, 1184, 3168, 2368, 1583, 1183, 3166, 2366},
    {"FitLargerCentre", 1584, 1184, 3168, 2368, 792, 592, 1584, 1184},
    {"FitLargerJustOutsideClamps", 1584, 1184, 3168, 2368, 1584, 1184, 3167, 2367},
    {"FitTwiceTheOutput", 800, 600, 1600, 1200, 399, 299, 798, 598},
    {"FitTwiceTheOutputJustOutside", 800, 600, 1600, 1200, 800, 600, 1599, 1199},
    // 1920 x 1080 fits at 0.825 with bars 146.5 pixels high above and below.
    {"FitWideTopLeft", 1584, 1184, 1920, 1080, 0, 0, 0, 0},
    {"FitWideCentre", 1584, 1184, 1920, 1080, 792, 592, 960, 540},
    {"FitWideBottomRight", 1584, 1184, 1920, 1080, 1583, 1183, 1919, 1079},
    {"FitWideTopBarClamps", 1584, 1184, 1920, 1080, 792, 100, 960, 0},
    {"FitWideBottomBarClamps", 1584, 1184, 1920, 1080, 792, 1100, 960, 1079},
    // Smaller on one axis: fitted at scale 2 with 92-pixel bars, so odd pixels give halves.
    {"FitSmallerTopLeft", 1584, 1184, 792, 500, 0, 0, 0, 0},
    {"FitSmallerCentre", 1584, 1184, 792, 500, 792, 592, 396, 250},
    {"FitSmallerBottomRight", 1584, 1184, 792, 500, 1583, 1183, 791, 499},
    {"FitSmallerJustOutsideClamps", 1584, 1184, 792, 500, 1584, 1184, 791, 499},
    {"FitSmallerHalvesAwayFromZero", 1584, 1184, 792, 500, 3, 95, 2, 2},
    {"FitSmallerOnOneAxisOnly", 1584, 1184, 1600, 1180, 1583, 592, 1599, 590},
    {"FitOneBeyondTheCropMargin", 1584, 1184, 1617, 1184, 1583, 592, 1616, 592},
    // At most 32 pixels larger on both axes: the centre, one pixel per pixel.
    {"CropTopLeft", 1584, 1184, 1600, 1200, 0, 0, 8, 8},
    {"CropBottomRight", 1584, 1184, 1600, 1200, 1583, 1183, 1591, 1191},
    {"CropCentre", 1584, 1184, 1600, 1200, 792, 592, 800, 600},
    {"CropJustOutside", 1584, 1184, 1600, 1200, 1584, 1184, 1592, 1192},
    {"CropFarOutsideClamps", 1584, 1184, 1600, 1200, 1600, 1200, 1599, 1199},
    {"CropOddMarginHalvesDown", 1584, 1184, 1601, 1201, 0, 0, 8, 8},
    {"CropAtTheMarginTopLeft", 1584, 1184, 1616, 1216, 0, 0, 16, 16},
    {"CropAtTheMarginBottomRight", 1584, 1184, 1616, 1216, 1583, 1183, 1599, 1199},
    // Sides at the top of the signed range: the margin is added to none of them.
    {"CropOfTheWidestSizes", INT32_MAX - 20, 1184, INT32_MAX, 1200, 0, 0, 10, 8},
};

class PointerMapping : public testing::TestWithParam<MappingCase>
{
};

// A press always reaches the desktop, so it shows the mapped point even at (0, 0).
TEST_P(PointerMapping, PressLandsOnTheMappedDesktopPixel)
{
    const MappingCase& c = GetParam();
    InputFixture fixture;
    // Both sizes are set before the press because the mapping needs the pair; a zero size in
    // either passes the client's point through unchanged.
    fixture.input.setDesktopSize(c.desktopWidth, c.desktopHeight);
    fixture.input.setOutputSize({c.outputWidth, c.outputHeight});
    fixture.input.pointer(c.x, c.y, kLeft);
    const Lines injected = fixture.take();
    // Stops the test here if nothing was injected, as front() on an empty vector is undefined.
    ASSERT_FALSE(injected.empty());
    // Just the first line counts: the press comes ahead of the move line that follows when the
    // mapped point differs from the pointer's starting place.
    EXPECT_EQ(injected.front(), buttonLine(0, true, c.desktopX, c.desktopY, 1));
}

INSTANTIATE_TEST_SUITE_P(RfbInput, PointerMapping, testing::ValuesIn(kMappingCases),
                         caseName);

// Wheel settings, one button mask and the steps it must cause. With fine set, the distances come
// from the fine pair and are pixels; otherwise they come from the lines pair.
struct WheelCase
{
    const char* name;
    bool fine;
    int32_t fineVertical, fineHorizontal;
    int32_t linesVertical, linesHorizontal;
    // Each flag flips the sign on its own axis and leaves the other as it was.
    bool reverseVertical, reverseHorizontal;
    uint8_t mask;
    Lines injected;

    friend void PrintTo(const WheelCase& c, std::ostream* out) { *out << c.name; }
};

// Wheel directions arrive as button bits above the three real buttons, so one mask can hold both.
constexpr uint8_t kUp = 8;
constexpr uint8_t kDown = 16;
constexpr uint8_t kLeftward = 32;
constexpr uint8_t kRightward = 64;

// Up and right are positive, down and left negative, before any reversal. In ReverseBothFine, up
// with 30 gives -30 and left with 20 turns from -20 to 20. Bits set together are handled
// separately in the order up, down, left, right: AllFourInOrder injects both 3 and -3 per axis and
// does not cancel them out.
const WheelCase kWheelCases[] = {
    {"UpThreeLines", false, 30, 30, 3, 3, false, false, kUp, {"wheel 3 vertical lines"}},
    {"DownThreeLines", false, 30, 30, 3, 3, false, false, kDown, {"wheel -3 vertical lines"}},
    {"LeftThreeLines", false, 30, 30, 3, 3, false, false, kLeftward,
     {"wheel -3 horizontal lines"}},
    {"RightThreeLines", false, 30, 30, 3, 3, false, false, kRightward,
     {"wheel 3 horizontal lines"}},
    {"OneLineEach", false, 30, 30, 1, 1, false, false, kUp | kRightward,
     {"wheel 1 vertical lines", "wheel 1 horizontal lines"}},
    {"LinesPerAxis", false, 30, 30, 5, 7, false, false, kDown | kLeftward,
     {"wheel -5 vertical lines", "wheel -7 horizontal lines"}},
    {"FinePixels", true, 30, 30, 3, 3, false, false, kUp, {"wheel 30 vertical pixels"}},
    {"FinePixelsPerAxis", true, 12, 1000, 3, 3, false, false, kDown | kRightward,
     {"wheel -12 vertical pixels", "wheel 1000 horizontal pixels"}},
    {"AllFourInOrder", false, 30, 30, 3, 3, false, false, kUp | kDown | kLeftward | kRightward,
     {"wheel 3 vertical lines", "wheel -3 vertical lines", "wheel -3 horizontal lines",
      "wheel 3 horizontal lines"}},
    {"ReverseVerticalOnly", false, 30, 30, 3, 3, true, false, kUp | kLeftward,
     {"wheel -3 vertical lines", "wheel -3 horizontal lines"}},
    {"ReverseHorizontalOnly", false, 30, 30, 3, 3, false, true, kDown | kRightward,
     {"wheel -3 vertical lines", "wheel -3 horizontal lines"}},
    {"ReverseBothFine", true, 30, 20, 3, 3, true, true, kUp | kLeftward,
     {"wheel -30 vertical pixels", "wheel 20 horizontal pixels"}},
};

class WheelSteps : public testing::TestWithParam<WheelCase>
{
};

// The client presses and releases a wheel button in two events: one step.
TEST_P(WheelSteps, OnePressAndReleaseIsOneStep)
{
    const WheelCase& c = GetParam();
    InputFixture fixture({.fineScroll = c.fine,
                          .fineScrollVertical = c.fineVertical,
                          .fineScrollHorizontal = c.fineHorizontal,
                          .wheelLinesVertical = c.linesVertical,
                          .wheelLinesHorizontal = c.linesHorizontal,
                          .reverseScrollVertical = c.reverseVertical,
                          .reverseScrollHorizontal = c.reverseHorizontal});
    // Both events stay at the pointer's starting position (0, 0), so no move line mixes with the
    // wheel lines.
    fixture.input.pointer(0, 0, c.mask);
    fixture.input.pointer(0, 0, 0);
    EXPECT_EQ(fixture.take(), c.injected);
}

INSTANTIATE_TEST_SUITE_P(RfbInput, WheelSteps, testing::ValuesIn(kWheelCases),
                         caseName);

// A wheel bit held over several events steps each time, and never holds a button down.
TEST(RfbInput, EveryEventWithAWheelBitSteps)
{
    InputFixture fixture;
    fixture.input.pointer(0, 0, kUp);
    // The left button's edge is injected before the wheel step of the same event. The third event
    // has no wheel bit and an unchanged left bit, so it injects nothing.
    fixture.input.pointer(0, 0, kUp | kLeft);
    fixture.input.pointer(0, 0, kLeft);
    EXPECT_EQ(fixture.take(), (Lines{"wheel 3 vertical lines", "button 0 down 0 0 1",
                                     "wheel 3 vertical lines"}));
}

// One press and release at a single point. The gap before it and the time it is held are separate,
// so that a case can tell timing from the press apart from timing from the release.
struct Click
{
    int64_t afterNs; // since the previous click's release
    uint16_t x, y;
    uint8_t button;
    int64_t heldNs = 0;
};

struct ClickCase
{
    const char* name;
    std::vector<Click> clicks;
    // One expected count per click, in the order of the clicks.
    std::vector<int> counts;

    friend void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }
};

// A run goes on while the same button is pressed again less than kMultiClickNs after the previous
// press and at most 4 pixels away on each axis. One nanosecond under the limit continues the run,
// the limit itself ends it; (100, 100) to (104, 96) continues, 105 or 95 ends it. In
// TimedFromThePressNotTheRelease the second press comes 300 ms after the release but 300 + 300 =
// 600 ms after the first press, so its count is 1.
const ClickCase kClickCases[] = {
    {"CloseInTimeAndPlaceThenTooLate",
     {{0, 100, 100, kLeft}, {400 * kMs, 103, 103, kLeft}, {600 * kMs, 103, 103, kLeft}},
     {1, 2, 1}},
    {"TripleClick",
     {{0, 50, 50, kLeft}, {100 * kMs, 50, 50, kLeft}, {100 * kMs, 50, 50, kLeft}},
     {1, 2, 3}},
    {"JustInsideTheTimeLimit",
     {{0, 50, 50, kLeft}, {RfbInput::kMultiClickNs - 1, 50, 50, kLeft}},
     {1, 2}},
    {"AtTheTimeLimit", {{0, 50, 50, kLeft}, {RfbInput::kMultiClickNs, 50, 50, kLeft}}, {1, 1}},
    {"TimedFromThePressNotTheRelease",
     {{0, 50, 50, kLeft, 300 * kMs}, {300 * kMs, 50, 50, kLeft}},
     {1, 1}},
    {"FourPixelsAwayOnBothAxes", {{0, 100, 100, kLeft}, {kMs, 104, 96, kLeft}}, {1, 2}},
    {"FivePixelsAcross", {{0, 100, 100, kLeft}, {kMs, 105, 100, kLeft}}, {1, 1}},
    {"FivePixelsUp", {{0, 100, 100, kLeft}, {kMs, 100, 95, kLeft}}, {1, 1}},
    {"AnotherButtonStartsAfresh",
     {{0, 100, 100, kLeft}, {kMs, 100, 100, kRight}, {kMs, 100, 100, kLeft}},
     {1, 1, 1}},
    {"MiddleButtonCountsToo", {{0, 100, 100, kMiddle}, {kMs, 100, 100, kMiddle}}, {1, 2}},
};

class ClickCounting : public testing::TestWithParam<ClickCase>
{
};

// Each click's press and release carry the same count.
TEST_P(ClickCounting, CountsRunsOfPresses)
{
    const ClickCase& c = GetParam();
    InputFixture fixture;
    std::vector<int> counts;
    for (const Click& click : c.clicks) {
        // The clock moves before the press, so the time from one press to the next is the earlier
        // click's heldNs plus this click's afterNs.
        fixture.clock.advance(click.afterNs);
        fixture.input.pointer(click.x, click.y, click.button);
        fixture.clock.advance(click.heldNs);
        fixture.input.pointer(click.x, click.y, 0);
        // Turns the mask bit into the injector's button number; the fallback of 2 is right because
        // the table uses just these three buttons.
        const int button = click.button == kLeft ? 0 : click.button == kMiddle ? 1 : 2;
        Lines buttonLines;
        // Move lines appear when a click lands on a new point, and are left out because the
        // counting does not depend on them.
        for (const std::string& line : fixture.take())
            if (line.starts_with("button"))
                buttonLines.push_back(line);
        // Ends the test before the two indexed reads below if a press or release is missing or
        // doubled.
        ASSERT_EQ(buttonLines.size(), 2u);
        // The count is the text after the last space: "button 0 down 103 103 2" gives 2.
        const int count = std::stoi(buttonLines[0].substr(buttonLines[0].rfind(' ') + 1));
        // Rebuilding both lines with the count read from the press checks button, direction and
        // position, and that the release repeats the same count. Whether the count itself is right
        // is settled after the loop.
        EXPECT_EQ(buttonLines[0], buttonLine(button, true, click.x, click.y, count));
        EXPECT_EQ(buttonLines[1], buttonLine(button, false, click.x, click.y, count));
        counts.push_back(count);
    }
    // Comparing whole lists shows the entire run in a failure, which tells where counting went
    // wrong.
    EXPECT_EQ(counts, c.counts);
}

INSTANTIATE_TEST_SUITE_P(RfbInput, ClickCounting, testing::ValuesIn(kClickCases),
                         caseName);

} // namespace
} // namespace Vonari
