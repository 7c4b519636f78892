/*
 * Compares the lines the store builds for a screen, a virtual screen, the capture panel and a
 * whole event with their exact text. The texts of a single screen and of the virtual screen come
 * from static functions, so those tests pass hand-made values and need no store. The later tests
 * record lines first and check that the panels and the combined event text are made of the same
 * pieces. Changing a format therefore means changing expected texts in several tests.
 */
#include "DebugLines.h"

#include "debugstore/DebugStore.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

// The texts the debug store builds for its panels and for the copy of one event, byte for byte,
// in the tests' time zone (three hours east of UTC).

namespace Vonari {
namespace {

using namespace DebugLines;
using Screen = DebugStore::Screen;
using Event = DebugStore::Event;

Screen laptopPanel()
{
    // Designated initializers must keep the order in which the members are declared. Members left
    // out, such as the position and the type, keep their defaults.
    return Screen{.id = 1, .secondaryId = 69, .width = 2880, .height = 1800, .widthPt = 1440, .heightPt = 900,
                  .scale = 2, .refreshHz = 120, .identity = {}, .builtIn = true, .mainScreen = true,
                  .foundBy = QStringLiteral("EnumDisplayMonitors")};
}

Screen virtualScreen(uint id, uint mirrorOf)
{
    // A mirrored id of 0 means no mirroring, so the flag is derived from it and the two agree.
    return Screen{.id = id, .secondaryId = 2, .type = 505, .width = 1584, .height = 1184, .widthPt = 792,
                  .heightPt = 592, .identity = {}, .hidpi = true, .mirroring = mirrorOf != 0,
                  .mirrorOf = mirrorOf, .foundBy = {}};
}

struct ScreenTextCase
{
    const char* name;
    Screen screen;
    uint captureId;
    QStringList lines;
};

TEST(DebugStoreText, ScreenLines)
{
    Screen bare;
    Screen zeroCaptured = bare;
    zeroCaptured.foundBy = QStringLiteral("QueryDisplayConfig");
    // These are copies, so a change to one screen does not reach another made earlier. This one
    // mirrors but names no source, as the mirrored id stays 0, and that is printed as "self".
    Screen mirrorSelf = laptopPanel();
    mirrorSelf.builtIn = false;
    mirrorSelf.mirroring = true;
    mirrorSelf.identity = QStringLiteral("KV-4 #12");
    mirrorSelf.x = -1440;
    mirrorSelf.y = 7;
    mirrorSelf.scale = 1.3;
    mirrorSelf.refreshHz = 59.94;
    Screen mirrorOther = mirrorSelf;
    mirrorOther.mainScreen = false;
    // Too large for a signed 32-bit number, so it shows that the id is printed as unsigned.
    mirrorOther.mirrorOf = 3000000000u;
    Screen flagsOnly = bare;
    flagsOnly.mirrorOf = 4; // printed only while mirroring
    flagsOnly.hidpi = true; // the scale, not the flag, is printed
    const ScreenTextCase cases[] = {
        {"NothingKnown", bare, 0,
         {"id #0 <0>", "found ?()", "w 0 (0 pt)", "h 0 (0 pt)", "hidpi ???", "hz ??? at 0,0"}},
        {"CaptureIdZeroNeverMarks", zeroCaptured, 0,
         {"id #0 <0>", "found QueryDisplayConfig()", "w 0 (0 pt)", "h 0 (0 pt)", "hidpi ???",
          "hz ??? at 0,0"}},
        {"CapturedBuiltInMain", laptopPanel(), 1,
         {"id #1 <69> [cap] int main", "found EnumDisplayMonitors()", "w 2880 (1440 pt)",
          "h 1800 (900 pt)", "hidpi 2.0", "hz 120.00 at 0,0"}},
        {"AnotherCaptured", laptopPanel(), 2,
         {"id #1 <69> int main", "found EnumDisplayMonitors()", "w 2880 (1440 pt)", "h 1800 (900 pt)",
          "hidpi 2.0", "hz 120.00 at 0,0"}},
        {"MirrorOfItself", mirrorSelf, 0,
         {"id #1 <69> main", "found EnumDisplayMonitors()", "w 2880 (1440 pt)", "h 1800 (900 pt)",
          "hidpi 1.3", "hz 59.94 at -1440,7", "identity KV-4 #12", "mirrorof self"}},
        {"MirrorOfAnother", mirrorOther, 0,
         {"id #1 <69>", "found EnumDisplayMonitors()", "w 2880 (1440 pt)", "h 1800 (900 pt)",
          "hidpi 1.3", "hz 59.94 at -1440,7", "identity KV-4 #12", "mirrorof 3000000000"}},
        {"FlagsNoPanelShows", flagsOnly, 0,
         {"id #0 <0>", "found ?()", "w 0 (0 pt)", "h 0 (0 pt)", "hidpi ???", "hz ??? at 0,0"}},
    };
    for (const ScreenTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DebugStore::screenLines(c.screen, c.captureId), c.lines);
    }
}

struct VirtualTextCase
{
    const char* name;
    Event event;
    QStringList lines;
};

TEST(DebugStoreText, VirtualScreenLines)
{
    Screen mirroringIt = laptopPanel();
    // The mirroring flag stays false on this screen. Naming the virtual screen's id is enough to
    // be listed among those that mirror it.
    mirroringIt.mirrorOf = 5;
    Screen another = laptopPanel();
    another.id = 3;
    another.mirrorOf = 5;
    Screen notMirroring = laptopPanel();
    notMirroring.id = 4;
    Screen secondVirtual = virtualScreen(9, 0);
    Screen plainVirtual = virtualScreen(5, 0);
    plainVirtual.hidpi = false;
    // In the second row the virtual screen names its own id, 5, which gives no "mirrorof" line and
    // does not list it among its mirrors; only 1 and 3 remain. In the third row two virtual
    // screens are present and the first, 5, is described. Here "hidpi" prints the flag as yes or
    // no, unlike the screen lines, which print the scale.
    const VirtualTextCase cases[] = {
        {"NoVirtualScreen", Event{0, {}, {laptopPanel()}, 0}, {}},
        {"OwnIdIsNoMirror", Event{0, {}, {mirroringIt, another, notMirroring, virtualScreen(5, 5)}, 0},
         {"id #5 <2>", "mirroring yes", "mirroringto 1, 3", "w 1584 (792 pt)", "h 1184 (592 pt)", "hidpi yes"}},
        {"MirrorsAnother", Event{0, {}, {laptopPanel(), virtualScreen(5, 1), secondVirtual}, 0},
         {"id #5 <2>", "mirroring yes", "mirrorof 1", "w 1584 (792 pt)", "h 1184 (592 pt)", "hidpi yes"}},
        {"Alone", Event{0, {}, {plainVirtual}, 5},
         {"id #5 <2>", "mirroring no", "w 1584 (792 pt)", "h 1184 (592 pt)", "hidpi no"}},
    };
    for (const VirtualTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DebugStore::virtualScreenLines(c.event), c.lines);
    }
}

// A store of the panel and the virtual screen, and a capture panel.
void fillOneEvent(DebugStore& store)
{
    recordPanelAndVirtualScreen(store);
    // Target 7 is the id of the recorded virtual screen. The surface text that follows has only a
    // size, so the 1234 frames and display 1 set here stay.
    store.updateCaptureInfo(QStringLiteral("frame ok|1|7|dda|2|1234"));
    store.updateCaptureSurface(QStringLiteral("2880x1800"));
}

TEST(DebugStoreText, TheCurrentEventsPanels)
{
    DebugStore store;
    fillOneEvent(store);
    EXPECT_EQ(store.timestamp(), "1:13:20.000");
    EXPECT_EQ(store.sourceFn(), "onDisplayChange");
    EXPECT_EQ(store.screenCount(), 2);
    EXPECT_EQ(store.allScreenLines(),
              (QVariantList{QStringList{"id #1 <69> [cap] int main", "found EnumDisplayMonitors()",
                                        "w 2880 (1440 pt)", "h 1800 (900 pt)", "hidpi 2.0", "hz 120.00 at 0,0"},
                            QStringList{"id #7 <2>", "found IddCx()", "w 1584 (792 pt)", "h 1184 (592 pt)",
                                        "hidpi 2.0", "hz 60.00 at 1440,0", "identity KV-4", "mirrorof 1"}}));
    // The same screen as the second entry above, in the shorter form: no finding function, refresh
    // rate or identity.
    EXPECT_EQ(store.curVScreenLines(), (QStringList{"id #7 <2>", "mirroring yes", "mirrorof 1", "w 1584 (792 pt)",
                                                    "h 1184 (592 pt)", "hidpi yes"}));
    EXPECT_EQ(store.captureLines(), (QStringList{"display #1", "target #7", "stream dda", "scale 2.0",
                                                 "surface 2880x1800", "frames 1234", "last frame ok"}));
}

TEST(DebugStoreText, OneEventWithItsScreensVirtualScreenAndCapturePanel)
{
    DebugStore store;
    fillOneEvent(store);
    // The position and the total come from the caller and not from the store, which holds a single
    // event: index 4 of 12 is printed as 5/12. Lines inside a section are indented by two spaces,
    // and a blank line separates both the screens and the sections. Joining the lines makes those
    // blanks part of the comparison.
    EXPECT_EQ(store.eventLines(store.events()[0], 4, 12).join(u'\n'),
              "EVENT 5/12\n"
              "1:13:20.000\n"
              "onDisplayChange\n"
              "screens\n"
              "  id #1 <69> [cap] int main\n"
              "  found EnumDisplayMonitors()\n"
              "  w 2880 (1440 pt)\n"
              "  h 1800 (900 pt)\n"
              "  hidpi 2.0\n"
              "  hz 120.00 at 0,0\n"
              "\n"
              "  id #7 <2>\n"
              "  found IddCx()\n"
              "  w 1584 (792 pt)\n"
              "  h 1184 (592 pt)\n"
              "  hidpi 2.0\n"
              "  hz 60.00 at 1440,0\n"
              "  identity KV-4\n"
              "  mirrorof 1\n"
              "\n"
              "virtual\n"
              "  id #7 <2>\n"
              "  mirroring yes\n"
              "  mirrorof 1\n"
              "  w 1584 (792 pt)\n"
              "  h 1184 (592 pt)\n"
              "  hidpi yes\n"
              "\n"
              "capture\n"
              "  display #1\n"
              "  target #7\n"
              "  stream dda\n"
              "  scale 2.0\n"
              "  surface 2880x1800\n"
              "  frames 1234\n"
              "  last frame ok");
}

TEST(DebugStoreText, AnEventWithoutScreensOrCapturePanel)
{
    DebugStore store;
    store.recordFromLine(QStringLiteral("DEBUG_EVENT:|0|0|0"));
    // An empty source keeps its line, so the lines after it do not move up. The "screens" heading
    // stays without screens, while the virtual and capture sections are left out completely. Time
    // 0 is midnight UTC, hence 3:00.
    EXPECT_EQ(store.eventLines(store.events()[0], 0, 1), (QStringList{"EVENT 1/1", "3:00:00.000", "", "screens"}));
}

TEST(DebugStoreText, TheLast18TraceEntriesAreShown)
{
    DebugStore store;
    // Twenty entries, #0 to #19, are two more than are shown, so the first one visible is #2.
    for (int i = 0; i < 20; ++i)
        store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:0|%1|server|stored|n").arg(i));
    const QStringList shown = store.displayTraceLines();
    ASSERT_EQ(shown.size(), 18);
    EXPECT_EQ(shown.first(), "3:00:00.000  #2  server/stored  n");
    EXPECT_EQ(shown.last(), "3:00:00.000  #19  server/stored  n");
    // The limit of 18 applies only to the lines on display; the two hidden entries are still
    // stored.
    EXPECT_EQ(store.trace().size(), 20);
}

} // namespace
} // namespace Vonari
