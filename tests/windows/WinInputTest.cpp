/*
 * Drives a WinInput with key, move, button and wheel events and compares the Windows input records
 * it sends, call by call. The fixture builds an injector on one display, and tests that need
 * another start state emplace a new one. takeInjected() hands over the records so far and the next
 * call counts as 1 again, so records of the set-up are taken before those to be compared. The
 * injector remembers what is pressed, the scale, the mapping and the desktop metrics; displays,
 * layout, Caps Lock and pointer belong to the simulated machine.
 */
#include "support/InjectedInput.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/SimDisplay.h"
#include "support/SimulatedTime.h"

#include "windows/WinInput.h"

#include <gtest/gtest.h>
#include <sim/Displays.h>
#include <sim/Input.h>
#include <sim/Machine.h>
#include <winerror.h>
#include <winuser.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The injector over the simulated machine: what each client event becomes is read back as the
// records SendInput took, in their calls. The machine has the US layout unless a test switches.

namespace Vonari {
namespace {

using Records = std::vector<InjectedRecord>;

constexpr DWORD kUp = KEYEVENTF_KEYUP;
// Tells keys apart that share a scan code, and has to be on the release as well as on the press.
constexpr DWORD kExtended = KEYEVENTF_EXTENDEDKEY;
// With these flags together SendInput reads the point as 0 to 65535 across the whole virtual
// desktop, not as a relative step or a place on the primary display.
constexpr DWORD kAbsolute = MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE;

// Keysyms.
constexpr uint32_t kShiftL = 0xFFE1;
constexpr uint32_t kShiftR = 0xFFE2;
constexpr uint32_t kControlL = 0xFFE3;
constexpr uint32_t kControlR = 0xFFE4;
constexpr uint32_t kAltL = 0xFFE9;
constexpr uint32_t kCapsLock = 0xFFE5;
constexpr uint32_t kLeftArrow = 0xFF51;
constexpr uint32_t kA = 'a';
constexpr uint32_t kZ = 'z';
constexpr uint32_t kExclamation = '!';
// A keysym of 0x1000000 plus a code point stands for that character, here U+1F600. In UTF-16 the
// 0xF600 above 0x10000 splits into 0xD800 + 0x3D and 0xDC00 + 0x200.
constexpr uint32_t kGrinningFace = 0x101'F600;

// US scan codes.
constexpr WORD kScanShiftL = 0x2A;
// Both Control keys send this code; the extended flag marks the right one.
constexpr WORD kScanControl = 0x1D;
constexpr WORD kScanAlt = 0x38;
constexpr WORD kScanCapsLock = 0x3A;
constexpr WORD kScanA = 0x1E;
// The US layout types '!' with Shift on this key, so the expected record names '1'.
constexpr WORD kScanOne = 0x02;
// Shared with 4 on the numeric pad; the extended flag makes it the arrow key.
constexpr WORD kScanLeft = 0x4B;

// One connection's injector on a machine with one 1920 x 1080 display, its time on a clock that
// stands still until the test moves it.
class WinInputTest : public testing::Test
{
protected:
    WinInputTest()
    {
        addSimDisplay(0, 0, 1920, 1080, true);
        // The first argument turns sticky modifiers on; the key cases that want them emplace an
        // injector of their own.
        input.emplace(false, clock);
    }

    // Declared before the injector, so it is built first and destroyed last; the injector's cached
    // metrics age by it.
    ManualClock clock;
    // Optional so that a test can replace the injector, or destroy it at a chosen moment and see
    // what its destructor sends.
    std::optional<WinInput> input;
};

// One step of a key case: a key going down or up, or a pointer move, which uses neither keysym nor
// down.
struct Event
{
    enum Kind
    {
        Key,
        Move,
    } kind;
    uint32_t keysym;
    bool down;
};

constexpr Event press(uint32_t keysym)
{
    return {Event::Key, keysym, true};
}

constexpr Event release(uint32_t keysym)
{
    return {Event::Key, keysym, false};
}

constexpr Event kMove{Event::Move, 0, false};

// Client events and the records they have to give. The first number of a record is its SendInput
// call, so two records with the same number went in one call.
struct KeyCase
{
    const char* name;
    // Whether a tapped modifier stays down for the next key.
    bool sticky;
    std::vector<Event> events;
    Records injected;
};

// A character goes as Unicode while no modifier is down, and as a virtual key with its scan code
// while one is, where the layout has such a key. So in the re-press case 'a' changes its form once
// Control is up: call 4 lets the virtual key go before calls 5 and 6 type the character. In the
// tapped sticky case Shift goes up in call 3, right after 'A' went down in call 2 and before 'A'
// itself goes up.
const KeyCase kKeyCases[] = {
    {"caps lock taps on the press, its release sends nothing",
     false,
     {press(kCapsLock), release(kCapsLock)},
     {keyRecord(1, VK_CAPITAL, kScanCapsLock, 0), keyRecord(1, VK_CAPITAL, kScanCapsLock, kUp)}},
    {"sticky shift tapped, then a is typed shifted and shift let go",
     true,
     {press(kShiftL), release(kShiftL), press(kA), release(kA)},
     {keyRecord(1, VK_LSHIFT, kScanShiftL, 0), keyRecord(2, 'A', kScanA, 0),
      keyRecord(3, VK_LSHIFT, kScanShiftL, kUp), keyRecord(4, 'A', kScanA, kUp)}},
    {"sticky shift tapped twice is let go",
     true,
     {press(kShiftL), release(kShiftL), press(kShiftL), release(kShiftL)},
     {keyRecord(1, VK_LSHIFT, kScanShiftL, 0), keyRecord(2, VK_LSHIFT, kScanShiftL, kUp)}},
    {"sticky shift held while typing goes with its key",
     true,
     {press(kShiftL), press(kA), release(kA), release(kShiftL)},
     {keyRecord(1, VK_LSHIFT, kScanShiftL, 0), keyRecord(2, 'A', kScanA, 0),
      keyRecord(3, 'A', kScanA, kUp), keyRecord(4, VK_LSHIFT, kScanShiftL, kUp)}},
    {"sticky shift held during a move is used, and goes with its key",
     true,
     {press(kShiftL), kMove, release(kShiftL)},
     {keyRecord(1, VK_LSHIFT, kScanShiftL, 0), mouseRecord(2, 0, 0, 0, kAbsolute),
      keyRecord(3, VK_LSHIFT, kScanShiftL, kUp)}},
    {"sticky shift tapped stays down over a move until the next key",
     true,
     {press(kShiftL), release(kShiftL), kMove, press(kA)},
     {keyRecord(1, VK_LSHIFT, kScanShiftL, 0), mouseRecord(2, 0, 0, 0, kAbsolute),
      keyRecord(3, 'A', kScanA, 0), keyRecord(4, VK_LSHIFT, kScanShiftL, kUp)}},
    {"a alone is a Unicode character",
     false,
     {press(kA), release(kA)},
     {unicodeRecord(1, 'a', false), unicodeRecord(2, 'a', true)}},
    {"a with control is the virtual key A",
     false,
     {press(kControlL), press(kA), release(kA), release(kControlL)},
     {keyRecord(1, VK_LCONTROL, kScanControl, 0), keyRecord(2, 'A', kScanA, 0),
      keyRecord(3, 'A', kScanA, kUp), keyRecord(4, VK_LCONTROL, kScanControl, kUp)}},
    {"right control is extended",
     false,
     {press(kControlR), release(kControlR)},
     {keyRecord(1, VK_RCONTROL, kScanControl, kExtended),
      keyRecord(2, VK_RCONTROL, kScanControl, kExtended | kUp)}},
    {"a code point above U+FFFF is a surrogate pair in one call",
     false,
     {press(kGrinningFace), release(kGrinningFace)},
     {unicodeRecord(1, 0xD83D, false), unicodeRecord(1, 0xDE00, false),
      unicodeRecord(2, 0xD83D, true), unicodeRecord(2, 0xDE00, true)}},
    {"a re-press with another virtual key releases the old one first",
     false,
     {press(kControlL), press(kA), release(kControlL), press(kA), release(kA)},
     {keyRecord(1, VK_LCONTROL, kScanControl, 0), keyRecord(2, 'A', kScanA, 0),
      keyRecord(3, VK_LCONTROL, kScanControl, kUp), keyRecord(4, 'A', kScanA, kUp),
      unicodeRecord(5, 'a', false), unicodeRecord(6, 'a', true)}},
    {"left and right shift share a slot, released with the key sent first",
     false,
     {press(kShiftL), press(kShiftR), release(kShiftR), release(kShiftL)},
     {keyRecord(1, VK_LSHIFT, kScanShiftL, 0), keyRecord(2, VK_LSHIFT, kScanShiftL, kUp)}},
    {"shift with punctuation takes the layout's key",
     false,
     {press(kShiftL), press(kExclamation), release(kExclamation), release(kShiftL)},
     {keyRecord(1, VK_LSHIFT, kScanShiftL, 0), keyRecord(2, '1', kScanOne, 0),
      keyRecord(3, '1', kScanOne, kUp), keyRecord(4, VK_LSHIFT, kScanShiftL, kUp)}},
    {"alt with a character the layout lacks types it as Unicode",
     false,
     {press(kAltL), press(0x100'263A), release(0x100'263A), release(kAltL)},
     {keyRecord(1, VK_LMENU, kScanAlt, 0), unicodeRecord(2, 0x263A, false),
      unicodeRecord(3, 0x263A, true), keyRecord(4, VK_LMENU, kScanAlt, kUp)}},
    {"a special key carries its extended flag",
     false,
     {press(kLeftArrow), release(kLeftArrow)},
     {keyRecord(1, VK_LEFT, kScanLeft, kExtended),
      keyRecord(2, VK_LEFT, kScanLeft, kExtended | kUp)}},
    {"keysyms without a code point are dropped, also with shift held",
     false,
     {press(0x08A1), release(0x08A1), press(0xFE50), press(kShiftL), press(0x1110000),
      release(0x1110000), release(kShiftL)},
     {keyRecord(1, VK_LSHIFT, kScanShiftL, 0), keyRecord(2, VK_LSHIFT, kScanShiftL, kUp)}},
};

TEST_F(WinInputTest, KeySequencesGiveTheirRecordsInTheirCalls)
{
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        // A new injector for each case, so no sticky or held state carries over from the one
        // before.
        input.emplace(c.sticky, clock);
        for (const Event& event : c.events) {
            if (event.kind == Event::Move)
                input->mouseMove(0, 0);
            else
                input->key(event.keysym, event.down);
        }
        // Compared before the injector goes, as its destructor may add releases of its own.
        EXPECT_EQ(takeInjected(), c.injected);
        // The case that ends on a press of 'a' leaves 'A' down; the destructor lets it go, so the
        // machine starts the next case with the key up.
        input.reset();
        // Drops those releases, which would otherwise count as the first calls of the next case.
        takeInjected();
    }
}

// Printable Latin-1 keysyms are their own code points and Unicode ones carry theirs above
// 0x1000000, while the older alphabets have to be looked up: 0x01A1 is U+0104. No modifier is
// held, so the code point shows directly in a Unicode record.
TEST_F(WinInputTest, KeysymsBecomeTheirCodePoints)
{
    struct CodePointCase
    {
        uint32_t keysym;
        // One UTF-16 unit, so a press and a release give one record each.
        WORD codePoint;
    };
    const CodePointCase cases[] = {
        {' ', ' '},           {'~', '~'},           {0xE9, 0xE9},         {0xFF, 0xFF},
        {0x1000041, 'A'},     {0x100263A, 0x263A},  {0x01A1, 0x0104},     {0x01BE, 0x017E},
        {0x07A1, 0x0386},     {0x07A2, 0x0388},
        // The four Cyrillic keysyms as the X11 keysym standard pairs them.
        {0x06A1, 0x0452},     {0x06A2, 0x0453},     {0x06B1, 0x0402},     {0x06B2, 0x0403},
    };
    for (const CodePointCase& c : cases) {
        SCOPED_TRACE(c.keysym);
        input->key(c.keysym, true);
        input->key(c.keysym, false);
        EXPECT_EQ(takeInjected(),
                  (Records{unicodeRecord(1, c.codePoint, false),
                           unicodeRecord(2, c.codePoint, true)}));
    }
    // Values beside the valid ranges are among these: 0x1F comes just before the space, 0x100 just
    // after 0xFF, and 0x1110000 would be U+110000, one past the last code point.
    for (const uint32_t none : {0x1Fu, 0x100u, 0x06A3u, 0x07A3u, 0xFF00u, 0x1110000u, ~0u}) {
        SCOPED_TRACE(none);
        input->key(none, true);
        input->key(none, false);
        EXPECT_EQ(takeInjected(), Records{});
    }
}

// The scan codes follow the calling thread's layout: German has Z where US has Y.
TEST_F(WinInputTest, ScanCodesFollowALayoutSwitchOnTheThread)
{
    constexpr WORD kUsScanZ = 0x2C;
    constexpr WORD kGermanScanZ = 0x15;
    // With Control held 'z' goes as a virtual key with a scan code; alone it would be typed as
    // Unicode and the layout would not show.
    input->key(kControlL, true);
    // Takes the Control press out, so that the press of Z is call 1 in the first round too.
    takeInjected();
    // Ends on the US layout again, so a scan code kept from the German round would be noticed.
    for (const auto& [layout, scan] : {std::pair{sim::usLayout(), kUsScanZ},
                                       std::pair{sim::germanLayout(), kGermanScanZ},
                                       std::pair{sim::usLayout(), kUsScanZ}}) {
        sim::setThreadKeyboardLayout(layout);
        input->key(kZ, true);
        input->key(kZ, false);
        EXPECT_EQ(takeInjected(),
                  (Records{keyRecord(1, 'Z', scan, 0), keyRecord(2, 'Z', scan, kUp)}));
    }
}

// Under the German layout '@' needs AltGr, so with Shift held it is typed as Unicode.
TEST_F(WinInputTest, ShiftTypesOnlyWhatTheLayoutTypesWithShiftAlone)
{
    sim::setThreadKeyboardLayout(sim::germanLayout());
    input->key(kShiftL, true);
    input->key('@', true);
    input->key('@', false);
    input->key(kShiftL, false);
    EXPECT_EQ(takeInjected(), (Records{keyRecord(1, VK_LSHIFT, kScanShiftL, 0),
                                       unicodeRecord(2, '@', false), unicodeRecord(3, '@', true),
                                       keyRecord(4, VK_LSHIFT, kScanShiftL, kUp)}));
}

// One point from the client and where it has to land. The point is divided by the scale, kept
// inside the mapping and moved by the mapping's top left corner, then counted from the virtual
// desktop's own corner and stretched to 0 to 65535.
struct MappingCase
{
    const char* name;
    bool secondDisplay; // 1280 x 1024 left of the primary: the virtual desktop starts at -1280
    // A screen rectangle whose right and bottom are just outside it: from -1280 to 0 the last
    // column is -1.
    int32_t left, top, right, bottom;
    // Client units per pixel: 100 is pixel 200 at scale 0.5 and pixel 50 at scale 2.
    double scale;
    int32_t x, y;
    // In SendInput's units; empty when the move must send nothing.
    std::optional<POINT> absolute;
    POINT cursor; // where the machine's pointer lands
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The last pixel has to give 65535, so the divisor is the size less one: the centre is 960 * 65535
// / 1919 = 32784.6, rounded to 32785. With the left display the desktop is 3200 wide. There x 1300
// is cut to 1279, which gives 1279 * 65535 / 3199 = 26202 and puts the pointer on -1280 + 1279 =
// -1.
const MappingCase kMappingCases[] = {
    {"origin", false, 0, 0, 1920, 1080, 1, 0, 0, POINT{0, 0}, {0, 0}},
    {"centre", false, 0, 0, 1920, 1080, 1, 960, 540, POINT{32785, 32798}, {960, 540}},
    {"far edge gives 65535", false, 0, 0, 1920, 1080, 1, 1919, 1079, POINT{65535, 65535},
     {1919, 1079}},
    {"beyond the mapping clamps to its last pixel", false, 0, 0, 1920, 1080, 1, 5000, 5000,
     POINT{65535, 65535}, {1919, 1079}},
    {"before the mapping clamps to its first", false, 0, 0, 1920, 1080, 1, -30, -30,
     POINT{0, 0}, {0, 0}},
    {"scale 0.5 doubles", false, 0, 0, 1920, 1080, 0.5, 100, 50, POINT{6830, 6074}, {200, 100}},
    {"scale 2 halves", false, 0, 0, 1920, 1080, 2, 100, 200, POINT{1708, 6074}, {50, 100}},
    {"scale 0 maps nothing", false, 0, 0, 1920, 1080, 0, 10, 10, std::nullopt, {}},
    {"scale NaN maps nothing", false, 0, 0, 1920, 1080, kNaN, 10, 10, std::nullopt, {}},
    {"empty mapping maps nothing", false, 0, 0, 0, 1080, 1, 10, 10, std::nullopt, {}},
    {"left display from its origin", true, -1280, 0, 0, 1024, 1, 0, 0, POINT{0, 0}, {-1280, 0}},
    {"left display to its last pixel", true, -1280, 0, 0, 1024, 1, 1300, 1100,
     POINT{26202, 62134}, {-1, 1023}},
    {"primary beside it", true, 0, 0, 1920, 1080, 1, 100, 100, POINT{28271, 6074}, {100, 100}},
};

TEST_F(WinInputTest, PointsMapOntoTheVirtualDesktop)
{
    for (const MappingCase& c : kMappingCases) {
        SCOPED_TRACE(c.name);
        sim::resetDisplays();
        addSimDisplay(0, 0, 1920, 1080, true);
        if (c.secondDisplay)
            addSimDisplay(-1280, 0, 1280, 1024, false);
        // A new injector has no desktop metrics from the case before; the clock stands still, so
        // old ones would not run out by themselves.
        input.emplace(false, clock);
        input->setSimScale(c.scale);
        input->setMapping(c.left, c.top, c.right, c.bottom);
        input->mouseMove(c.x, c.y);
        // Without a record the pointer has not moved, so such a case has no cursor position to
        // compare.
        if (!c.absolute) {
            EXPECT_EQ(takeInjected(), Records{});
            continue;
        }
        EXPECT_EQ(takeInjected(),
                  Records{mouseRecord(1, c.absolute->x, c.absolute->y, 0, kAbsolute)});
        // Read back from the machine, so the rounded value has to lead to the very pixel that was
        // meant.
        POINT cursor{};
        ASSERT_TRUE(GetCursorPos(&cursor));
        EXPECT_EQ(cursor.x, c.cursor.x);
        EXPECT_EQ(cursor.y, c.cursor.y);
    }
}

TEST_F(WinInputTest, NoVirtualDesktopOfTwoByTwoMapsNothing)
{
    // First there is no display at all, then one of a single pixel, where the size less one would
    // make the divisor zero.
    sim::resetDisplays();
    input->mouseMove(0, 0);
    addSimDisplay(0, 0, 1, 1, true);
    // Also makes the injector read the metrics again, as no time has passed on its clock since the
    // first move.
    input->setMapping(0, 0, 1, 1);
    input->mouseMove(0, 0);
    EXPECT_EQ(takeInjected(), Records{});
}

// The virtual desktop's metrics are read again once 250 ms have passed on the handed clock, and
// at once after a new mapping; however long the machine runs meanwhile does not count.
TEST_F(WinInputTest, DesktopMetricsAreCachedForAQuarterSecond)
{
    // 100 * 65535 / 1919 = 3415 across and 100 * 65535 / 1079 = 6074 down.
    constexpr POINT kAlone{3415, 6074};     // (100, 100) on 1920 wide
    // The desktop starts at -1280 here, so x is (1280 + 100) * 65535 / 3199 = 28271.
    constexpr POINT kBeside{28271, 6074};   // the same beside a display 1280 wide
    // The desktop is 4480 wide here, so x is (2560 + 100) * 65535 / 4479 = 38920.
    constexpr POINT kBesideTwo{38920, 6074}; // and beside two of them
    // This move reads the metrics, and the 250 ms count from here.
    input->mouseMove(100, 100);
    addSimDisplay(-1280, 0, 1280, 1024, false);
    input->mouseMove(100, 100);
    passSimulatedSeconds(1);
    // One millisecond short, so the next move still goes by the width without the second display.
    clock.advance(std::chrono::milliseconds(249));
    input->mouseMove(100, 100);
    EXPECT_EQ(takeInjected(), (Records{mouseRecord(1, kAlone.x, kAlone.y, 0, kAbsolute),
                                       mouseRecord(2, kAlone.x, kAlone.y, 0, kAbsolute),
                                       mouseRecord(3, kAlone.x, kAlone.y, 0, kAbsolute)}));

    // Makes it exactly 250 ms, which is already enough for a new read.
    clock.advance(std::chrono::milliseconds(1));
    input->mouseMove(100, 100);
    EXPECT_EQ(takeInjected(), Records{mouseRecord(1, kBeside.x, kBeside.y, 0, kAbsolute)});

    addSimDisplay(-2560, 0, 1280, 1024, false);
    // The clock has not moved since the last read, so only the new mapping can bring in the third
    // display.
    input->setMapping(0, 0, 1920, 1080);
    input->mouseMove(100, 100);
    EXPECT_EQ(takeInjected(), Records{mouseRecord(1, kBesideTwo.x, kBesideTwo.y, 0, kAbsolute)});
}

TEST_F(WinInputTest, ButtonsCarryTheirFlagsWithTheMappedPoint)
{
    // Client button numbers are 0 for left, 1 for middle and 2 for right; a number outside these,
    // such as 7, counts as middle.
    struct ButtonCase
    {
        int32_t button;
        DWORD down;
        DWORD up;
    };
    const ButtonCase cases[] = {
        {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
        {1, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
        {2, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
        {7, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.button);
        input->mouseButton(c.button, true, 960, 540, 2);
        // Let go at another point than it was pressed, so the record shows that a release carries
        // its own position.
        input->mouseButton(c.button, false, 1919, 1079, 2);
        EXPECT_EQ(takeInjected(), (Records{mouseRecord(1, 32785, 32798, 0, kAbsolute | c.down),
                                           mouseRecord(2, 65535, 65535, 0, kAbsolute | c.up)}));
    }
}

TEST_F(WinInputTest, WheelStepsAndTheShiftTurn)
{
    // A coarse step is worth 40 and a fine one 4, where Windows counts 120 to a wheel notch, so 3
    // coarse steps make one notch. Shift changes only the fine vertical wheel: 5 steps become -20
    // on the horizontal one instead of 20.
    struct WheelCase
    {
        const char* name;
        bool shiftHeld;
        int32_t amount;
        bool vertical;
        bool fine;
        // Signed here, but compared as a DWORD, so -40 is 0xFFFFFFD8 in the record.
        int32_t mouseData;
        DWORD flags;
    };
    const WheelCase cases[] = {
        {"coarse vertical", false, 3, true, false, 120, MOUSEEVENTF_WHEEL},
        {"coarse down", false, -1, true, false, -40, MOUSEEVENTF_WHEEL},
        {"fine vertical", false, 5, true, true, 20, MOUSEEVENTF_WHEEL},
        {"coarse horizontal", false, 2, false, false, 80, MOUSEEVENTF_HWHEEL},
        {"fine horizontal", false, -7, false, true, -28, MOUSEEVENTF_HWHEEL},
        {"fine vertical with shift turns and flips", true, 5, true, true, -20, MOUSEEVENTF_HWHEEL},
        {"coarse vertical with shift stays", true, 5, true, false, 200, MOUSEEVENTF_WHEEL},
        {"fine horizontal with shift stays", true, 5, false, true, 20, MOUSEEVENTF_HWHEEL},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.shiftHeld)
            input->key(kShiftL, true);
        // Takes out this case's Shift press and the Shift release of the case before, so the wheel
        // is call 1.
        takeInjected();
        input->wheel(c.amount, c.vertical, c.fine);
        EXPECT_EQ(takeInjected(), Records{mouseRecord(1, 0, 0, DWORD(c.mouseData), c.flags)});
        if (c.shiftHeld)
            input->key(kShiftL, false);
    }
}

// A button that could not be pressed is not released either.
TEST_F(WinInputTest, AButtonWhoseMappingFailsKeepsItsState)
{
    input->setSimScale(kNaN);
    // NaN maps no point, so nothing is sent and the button is not marked as down.
    input->mouseButton(0, true, 10, 10, 1);
    // False is the state of Caps Lock, not a sign that the release failed.
    EXPECT_FALSE(input->releaseAll());
    EXPECT_EQ(takeInjected(), Records{});

    input->setSimScale(1);
    input->mouseButton(2, true, 0, 0, 1);
    input->setSimScale(0);
    // This release cannot be mapped, so the button still counts as down until releaseAll() lets it
    // go, which needs no position.
    input->mouseButton(2, false, 0, 0, 1);
    input->releaseAll();
    EXPECT_EQ(takeInjected(), (Records{mouseRecord(1, 0, 0, 0, kAbsolute | MOUSEEVENTF_RIGHTDOWN),
                                       mouseRecord(2, 0, 0, 0, MOUSEEVENTF_RIGHTUP)}));
}

// Held keys, then the modifiers in slot order, then every button in one call; the answer is
// the machine's Caps Lock toggle, and nothing stays down.
TEST_F(WinInputTest, ReleaseAllLetsGoInOrderAndAnswersCapsLock)
{
    // Alt goes down before Shift, and below the right button before the left, so the expected
    // order cannot be just the order of the presses.
    input->key(kAltL, true);
    input->key(kShiftL, true);
    input->key(kA, true);
    input->key(kLeftArrow, true);
    input->mouseButton(2, true, 0, 0, 1);
    input->mouseButton(1, true, 0, 0, 1);
    input->mouseButton(0, true, 0, 0, 1);
    takeInjected();
    EXPECT_FALSE(input->releaseAll());
    EXPECT_EQ(takeInjected(),
              (Records{keyRecord(1, 'A', kScanA, kUp),
                       keyRecord(2, VK_LEFT, kScanLeft, kExtended | kUp),
                       keyRecord(3, VK_LSHIFT, kScanShiftL, kUp),
                       keyRecord(4, VK_LMENU, kScanAlt, kUp),
                       mouseRecord(5, 0, 0, 0, MOUSEEVENTF_LEFTUP),
                       mouseRecord(5, 0, 0, 0, MOUSEEVENTF_MIDDLEUP),
                       mouseRecord(5, 0, 0, 0, MOUSEEVENTF_RIGHTUP)}));
    EXPECT_EQ(sim::keysDown(), std::vector<BYTE>{});

    // What was let go is forgotten, so a second call sends nothing.
    EXPECT_FALSE(input->releaseAll());
    EXPECT_EQ(takeInjected(), Records{});

    // One tap turns the machine's toggle on, and both calls below have to report it.
    input->key(kCapsLock, true);
    input->key(kCapsLock, false);
    EXPECT_TRUE(input->releaseAll());
    EXPECT_TRUE(input->syncCapsLock());
}

// The destructor lets go in the order releaseAll() uses: the key, its modifier, then the button.
TEST_F(WinInputTest, DestructionReleasesWhatTheConnectionLeftPressed)
{
    input->key(kControlR, true);
    // Control is down, so 'a' is held as the virtual key A and has to be released as that.
    input->key(kA, true);
    input->mouseButton(1, true, 0, 0, 1);
    takeInjected();
    input.reset();
    EXPECT_EQ(takeInjected(),
              (Records{keyRecord(1, 'A', kScanA, kUp),
                       keyRecord(2, VK_RCONTROL, kScanControl, kExtended | kUp),
                       mouseRecord(3, 0, 0, 0, MOUSEEVENTF_MIDDLEUP)}));
    EXPECT_EQ(sim::keysDown(), std::vector<BYTE>{});
}

TEST_F(WinInputTest, SimScaleIsToldOnlyWhenItChanges)
{
    LogCapture console;
    // The scale starts at 1, so the first call is silent, as are the repeats of 0.5 and 1.5. NaN
    // is unequal even to itself, so both NaN calls are told.
    for (const double scale : {1.0, 0.5, 0.5, 1.5, 1.5, kNaN, kNaN, 1.0})
        input->setSimScale(scale);
    EXPECT_EQ(console.lines(LogStream::output),
              (std::vector<std::string>{"ChangeSimScale: 50%", "ChangeSimScale: 150%",
                                        "ChangeSimScale: nan%", "ChangeSimScale: nan%",
                                        "ChangeSimScale: 100%"}));
}

// The only test here whose SendInput fails: the failure count is the process's, so it counts
// from 0 in this test however the suite runs.
TEST_F(WinInputTest, FailuresAreToldAtTheFirstAndTenthAndStateGoesOn)
{
    LogCapture console;
    const std::string blocked =
        "; a higher-integrity foreground window blocks injection unless the server runs elevated)";
    // Lets one of the tap's two records through: a call taken only in part counts as a failure
    // too.
    sim::limitNextSendInput(1, ERROR_ACCESS_DENIED);
    input->key(kCapsLock, true);
    EXPECT_EQ(takeInjected(), Records{keyRecord(1, VK_CAPITAL, kScanCapsLock, 0)});
    EXPECT_EQ(console.lines(LogStream::error),
              std::vector<std::string>{"SendInput(capslock) injected 1 of 2 events, error 0x5 "
                                       "(failure #1" + blocked});

    // Failures 2 to 9, the fifth among them, are silent.
    for (int failure = 2; failure <= 9; ++failure) {
        sim::failNext("SendInput", ERROR_ACCESS_DENIED);
        // Each call here sends one event and fails once. Even numbers press and odd ones release,
        // so the arrow is up again after failure 9 and releaseAll() below has only Control to let
        // go.
        input->key(kLeftArrow, failure % 2 == 0);
    }
    EXPECT_EQ(console.lines(LogStream::error).size(), 1u);

    sim::failNext("SendInput", ERROR_ACCESS_DENIED);
    input->key(kControlL, true);
    const std::vector<std::string> errors = console.lines(LogStream::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "SendInput(key) injected 0 of 1 events, error 0x5 (failure #10" + blocked);
    EXPECT_EQ(takeInjected(), Records{});

    // Control counts as down although it never arrived.
    input->releaseAll();
    EXPECT_EQ(takeInjected(), Records{keyRecord(1, VK_LCONTROL, kScanControl, kUp)});
}

} // namespace
} // namespace Vonari
