/*
 * Feeds text lines to the store and checks the events, trace entries and capture panel that come
 * out of them. Each method accepts only lines with its own prefix, if it has one, and with enough
 * parts; other lines leave the store unchanged and silent. Inside an accepted line a bad value
 * does not reject the line: numbers fall back to zero, flags to false, and a screen with too few
 * fields is left out. Most tests are tables whose rows each get a fresh store, so no row depends
 * on another.
 */
#include "DebugLines.h"

#include "debugstore/DebugStore.h"
#include "support/LogCapture.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The four kinds of line the debug store reads: which it takes, which it ignores without a
// signal, and what each field becomes.

namespace Vonari {
namespace {

using namespace DebugLines;
using Screen = DebugStore::Screen;

struct IgnoredLine
{
    const char* name;
    // A member pointer lets one table cover all three methods that can refuse a line.
    void (DebugStore::*slot)(const QString&);
    const char* line;
};

// Each short line is one part below its minimum: four for an event, five for a trace entry, six
// for capture information. The prefix must match in case and stand at the very start, so even one
// leading space makes a line foreign.
const IgnoredLine kIgnoredLines[] = {
    {"EventOfThreeParts", &DebugStore::recordFromLine, "DEBUG_EVENT:poll|1700000000000|0"},
    {"EventInLowerCase", &DebugStore::recordFromLine, "debug_event:poll|1|0|0"},
    {"EventPrefixNotFirst", &DebugStore::recordFromLine, " DEBUG_EVENT:poll|1|0|0"},
    {"EventAsTrace", &DebugStore::recordFromLine, "DISPLAY_TRACE:0|3|tray|desired|x"},
    {"TraceOfFourParts", &DebugStore::recordDisplayTrace, "DISPLAY_TRACE:0|3|tray|desired"},
    {"TraceInLowerCase", &DebugStore::recordDisplayTrace, "display_trace:0|3|tray|desired|x"},
    {"TraceAsEvent", &DebugStore::recordDisplayTrace, "DEBUG_EVENT:poll|1|0|0|x"},
    {"CaptureInfoOfFiveParts", &DebugStore::updateCaptureInfo, "dda|2|7|s|1.0"},
    {"EmptyCaptureInfo", &DebugStore::updateCaptureInfo, ""},
};

TEST(DebugStoreLines, ShortAndForeignLinesAreIgnoredWithoutASignal)
{
    for (const IgnoredLine& c : kIgnoredLines) {
        SCOPED_TRACE(c.name);
        DebugStore store;
        const ChangeCount changes(store);
        (store.*c.slot)(QString::fromUtf8(c.line));
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(store.eventCount(), 0);
        EXPECT_EQ(store.eventIndex(), -1);
        EXPECT_TRUE(store.trace().isEmpty());
        EXPECT_TRUE(store.captureLines().isEmpty());
    }
}

TEST(DebugStoreLines, AnEventOfFourPartsIsRecordedWithoutScreens)
{
    DebugStore store;
    const ChangeCount changes(store);
    // Four parts are the least an event can have: source, time in milliseconds, screen count and
    // capture id. The time is 22:13:20 in UTC, shown three hours later as 1:13:20.
    store.recordFromLine(QStringLiteral("DEBUG_EVENT:poll|1700000000000|0|4"));
    EXPECT_EQ(changes.count(), 1);
    ASSERT_EQ(store.eventCount(), 1);
    EXPECT_EQ(store.eventIndex(), 0);
    EXPECT_EQ(store.sourceFn(), "poll");
    EXPECT_EQ(store.timestamp(), "1:13:20.000");
    EXPECT_EQ(store.screenCount(), 0);
    EXPECT_EQ(store.events()[0].captureId, 4u);
    EXPECT_TRUE(store.allScreenLines().isEmpty());
    EXPECT_TRUE(store.screenIDs().isEmpty());
}

TEST(DebugStoreLines, EveryFieldOfAWholeScreenFindsItsMember)
{
    DebugStore store;
    // Most fields carry a value of their own, so two swapped members would show. The trailing -5
    // is the event's time: a negative one is kept as it is.
    store.recordFromLine(eventLine(
        QStringLiteral("poll"), 1, 9,
        {QStringLiteral("9,8,2560,1600,1280,800,2.0,1,1,1,1,1,3,Fn,505,77,1,59.94,-1280,40,DELL U2720Q")},
        -5));
    ASSERT_EQ(store.eventCount(), 1);
    const DebugStore::Event& whole = store.events()[0];
    EXPECT_EQ(whole.timestamp, -5);
    EXPECT_EQ(whole.captureId, 9u);
    ASSERT_EQ(whole.screens.size(), 1u);
    const Screen& s = whole.screens[0];
    EXPECT_EQ(s.id, 9u);
    EXPECT_EQ(s.secondaryId, 8u);
    EXPECT_EQ(s.width, 2560);
    EXPECT_EQ(s.height, 1600);
    EXPECT_EQ(s.widthPt, 1280);
    EXPECT_EQ(s.heightPt, 800);
    EXPECT_EQ(s.scale, 2.0);
    EXPECT_TRUE(s.builtIn && s.mainScreen && s.spareFlag1 && s.hidpi && s.mirroring && s.spareFlag2);
    EXPECT_EQ(s.mirrorOf, 3u);
    EXPECT_EQ(s.foundBy, "Fn");
    EXPECT_EQ(s.type, 505u);
    EXPECT_EQ(s.spareValue, 77u);
    // Exact comparison works here because the text and the literal are the same decimal and give
    // the same double.
    EXPECT_EQ(s.refreshHz, 59.94);
    EXPECT_EQ(s.x, -1280);
    EXPECT_EQ(s.y, 40);
    EXPECT_EQ(s.identity, "DELL U2720Q");
}

struct ScreenListCase
{
    const char* name;
    int fieldCount;
    bool recorded;
};

// Thirteen is one short of the minimum, fourteen ends with the name of the finding function,
// twenty-one is a complete screen, and twenty-three has two surplus fields that are ignored.
const ScreenListCase kScreenListCases[] = {
    {"Thirteen", 13, false}, {"Fourteen", 14, true}, {"TwentyOne", 21, true}, {"TwentyThree", 23, true},
};

TEST(DebugStoreLines, AScreenNeedsFourteenFieldsAndTheOptionalOnesDefault)
{
    for (const ScreenListCase& c : kScreenListCases) {
        SCOPED_TRACE(c.name);
        QStringList fields = screenFields(4);
        // Nine more fields follow the basic fourteen, which gives the 23 that the longest row
        // takes. Cutting the list to fewer fields then yields the other rows.
        fields << QStringLiteral("505") << QStringLiteral("6") << QStringLiteral("1") << QStringLiteral("60")
               << QStringLiteral("10") << QStringLiteral("20") << QStringLiteral("id") << QStringLiteral("x")
               << QStringLiteral("y");
        fields = fields.first(c.fieldCount);
        DebugStore store;
        const ChangeCount changes(store);
        store.recordFromLine(eventLine(QStringLiteral("poll"), 1, 0, {screenList(fields)}));
        // The event is stored and signalled even when its only screen is refused.
        EXPECT_EQ(changes.count(), 1);
        ASSERT_EQ(store.eventCount(), 1);
        ASSERT_EQ(store.screenCount(), c.recorded ? 1 : 0);
        // The list of screens is empty in this row, so reading its first element below would be
        // out of bounds.
        if (!c.recorded)
            continue;
        const Screen& s = store.events()[0].screens[0];
        // The rows have either none of the seven optional fields or all of them, so one flag
        // decides every expected value.
        const bool optional = c.fieldCount > 14;
        EXPECT_EQ(s.foundBy, "EnumDisplayMonitors");
        EXPECT_EQ(s.type, optional ? 505u : 0u);
        EXPECT_EQ(s.spareValue, optional ? 6u : 0u);
        EXPECT_EQ(s.spareFlag2, optional);
        EXPECT_EQ(s.refreshHz, optional ? 60.0 : 0.0);
        EXPECT_EQ(s.x, optional ? 10 : 0);
        EXPECT_EQ(s.y, optional ? 20 : 0);
        EXPECT_EQ(s.identity, optional ? "id" : "");
    }
}

struct ScreenCountCase
{
    const char* name;
    int count;
    QStringList screens;
    QVariantList ids;
};

TEST(DebugStoreLines, TheScreenCountReadsOnlyThePartsPresentAndSkipsShortLists)
{
    const QString one = screenList(screenFields(1));
    const QString two = screenList(screenFields(2));
    const QString shortList = screenList(screenFields(3).first(13));
    // The count is an upper limit on the parts that are read, in the order of the line. With a
    // count of 1 and the screens 2 and 1, only screen 2 is taken, because the limit applies before
    // sorting. A short list in the middle does not end the reading: the screen after it is still
    // found.
    const ScreenCountCase cases[] = {
        {"MoreThanPresent", 5, {one, two}, {1u, 2u}},
        {"FewerThanPresent", 1, {two, one}, {2u}},
        {"NoneCounted", 0, {one}, {}},
        {"NegativeCount", -1, {one}, {}},
        {"UnreadableCount", 0, {one}, {}},
        {"ShortListSkipped", 3, {one, shortList, two}, {1u, 2u}},
    };
    for (const ScreenCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        DebugStore store;
        QString line = eventLine(QStringLiteral("poll"), c.count, 0, c.screens);
        // This row is built with count 0 and capture id 0, so the pattern matches those two fields
        // and only the count becomes a word. The word then reads as zero.
        if (QLatin1String(c.name) == QLatin1String("UnreadableCount"))
            line.replace(QStringLiteral("|0|0|"), QStringLiteral("|two|0|"));
        store.recordFromLine(line);
        ASSERT_EQ(store.eventCount(), 1);
        EXPECT_EQ(store.screenIDs(), c.ids);
        EXPECT_EQ(store.allScreenLines().size(), c.ids.size());
    }
}

TEST(DebugStoreLines, ScreensAreSortedByTheirIdsAsUnsignedNumbers)
{
    DebugStore store;
    // These ids tell the possible orders apart. Sorted as text, 10 would come before 2; as signed
    // 32-bit numbers, 3000000000 would turn into -1294967296 and come first.
    store.recordFromLine(eventLine(QStringLiteral("poll"), 3, 0,
                                   {screenList(screenFields(10)), screenList(screenFields(2)),
                                    screenList(screenFields(3000000000u))}));
    EXPECT_EQ(store.screenIDs(), (QVariantList{2u, 10u, 3000000000u}));
    // Variants holding different number types can still compare equal, so the list comparison
    // above does not prove that the ids are unsigned. The type is checked separately.
    EXPECT_EQ(store.screenIDs().last().typeId(), QMetaType::UInt);
    EXPECT_EQ(store.allScreenLines().last().toStringList().first(), "id #3000000000 <7>");
}

// The field of one screen, and the member it becomes, for a text that is no clean number.
struct FieldCase
{
    const char* name;
    // Position in the comma-separated list, counted from 0: 0 is the id, 7 the first flag and 17
    // the refresh rate.
    int field;
    const char* text;
    std::function<bool(const Screen&)> holds;
};

TEST(DebugStoreLines, FlagsAreTrueOnlyForOneAndUnreadableNumbersReadZero)
{
    // A flag is compared as text, so "01" and " 1" are false although they could be read as one. A
    // number must be readable as a whole: "60Hz" gives 0 and not 60, and "2.5" is no integer.
    // 4294967296 is one more than an unsigned 32-bit number can hold, so it reads as zero too.
    const FieldCase cases[] = {
        {"FlagOne", 7, "1", [](const Screen& s) { return s.builtIn; }},
        {"FlagTrue", 7, "true", [](const Screen& s) { return !s.builtIn; }},
        {"FlagSpaceOne", 7, " 1", [](const Screen& s) { return !s.builtIn; }},
        {"FlagZeroOne", 7, "01", [](const Screen& s) { return !s.builtIn; }},
        {"FlagEmpty", 10, "", [](const Screen& s) { return !s.hidpi; }},
        {"UnsignedWord", 0, "two", [](const Screen& s) { return s.id == 0; }},
        {"UnsignedNegative", 0, "-4", [](const Screen& s) { return s.id == 0; }},
        {"UnsignedTooLarge", 0, "4294967296", [](const Screen& s) { return s.id == 0; }},
        {"UnsignedFraction", 12, "2.5", [](const Screen& s) { return s.mirrorOf == 0; }},
        {"SignedNegative", 2, "-1280", [](const Screen& s) { return s.width == -1280; }},
        {"SignedWord", 3, "tall", [](const Screen& s) { return s.height == 0; }},
        {"SignedEmpty", 4, "", [](const Screen& s) { return s.widthPt == 0; }},
        {"DoubleWord", 6, "big", [](const Screen& s) { return s.scale == 0; }},
        {"DoubleWithUnit", 17, "60Hz", [](const Screen& s) { return s.refreshHz == 0; }},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList fields = screenFields(5);
        // The basic list has fourteen fields; it is filled up to 21 so that index 17 exists when
        // it is replaced below.
        while (fields.size() < 21)
            fields << QStringLiteral("0");
        fields[c.field] = QString::fromUtf8(c.text);
        DebugStore store;
        store.recordFromLine(eventLine(QStringLiteral("poll"), 1, 0, {screenList(fields)}));
        ASSERT_EQ(store.eventCount(), 1);
        ASSERT_EQ(store.events()[0].screens.size(), 1u);
        EXPECT_TRUE(c.holds(store.events()[0].screens[0]));
    }
}

TEST(DebugStoreLines, ATraceEntryKeepsTheSeparatorsOfItsDetails)
{
    DebugStore store;
    const ChangeCount changes(store);
    // Only the first four separators divide the line, and all that follows is details. In the
    // second line the number and the source are empty and the details are a single separator. In
    // the third the time is a word, which reads as 0 and shows as 3:00:00.000.
    store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:0|3|tray|desired|origin=x|y"));
    store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:1700000000123|||applied||"));
    store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:soon|7|server|stored|"));
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(store.trace(), (QStringList{"3:00:00.000  #3  tray/desired  origin=x|y",
                                          "1:13:20.123  #  /applied  |", "3:00:00.000  #7  server/stored  "}));
    EXPECT_EQ(store.displayTraceLines(), store.trace());
}

// A line past the store's cap is no report of the server's: it is dropped with one line before
// it is split, while one at the cap is taken.
TEST(DebugStoreLines, ALineOverTheCapIsDroppedWithOneLine)
{
    constexpr qsizetype kCap = 16 * 1024;
    // Padding with separators keeps both lines valid at any length. In the event they only add
    // parts beyond its count of one screen, and in the trace entry they become details.
    const QString event = eventLine(QStringLiteral("poll"), 1, 0, {screenList(screenFields(1))});
    const QString trace = QStringLiteral("DISPLAY_TRACE:0|3|tray|desired|");
    const struct
    {
        const char* name;
        void (DebugStore::*slot)(const QString&);
        QString line; // without the padding that brings it to its length
        QString padding;
        const char* refusal;
    } rows[] = {
        {"Event", &DebugStore::recordFromLine, event, QStringLiteral("|"),
         "[tray] a DEBUG_EVENT line over 16384 characters; dropped it"},
        {"Trace", &DebugStore::recordDisplayTrace, trace, QStringLiteral("|"),
         "[tray] a DISPLAY_TRACE line over 16384 characters; dropped it"},
    };
    for (const auto& row : rows) {
        // The limit is inclusive: 16384 characters are accepted and 16385 are refused.
        for (const qsizetype length : {kCap, kCap + 1}) {
            SCOPED_TRACE(std::string(row.name) + " of " + std::to_string(length));
            DebugStore store;
            const ChangeCount changes(store);
            LogCapture log;
            (store.*row.slot)(row.line + row.padding.repeated(length - row.line.size()));
            const bool taken = length <= kCap;
            EXPECT_EQ(changes.count(), taken ? 1 : 0);
            // Each row fills only one of the two lists, so their sum serves both.
            EXPECT_EQ(store.eventCount() + store.trace().size(), taken ? 1 : 0);
            EXPECT_EQ(log.errors(), taken ? std::string() : std::string(row.refusal) + "\n");
        }
    }
}

TEST(DebugStoreLines, CaptureInformationFillsThePanel)
{
    DebugStore store;
    const ChangeCount changes(store);
    // The first field is the status, which the panel prints last. The scale is rounded to one
    // decimal, 1.26 to 1.3, and parts after the sixth are ignored.
    store.updateCaptureInfo(QStringLiteral("dxgi ok|2|7|stream-a|1.26|42|extra|more"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(store.captureLines(), (QStringList{"display #2", "target #7", "stream stream-a", "scale 1.3",
                                                 "frames 42", "last dxgi ok"}));

    // The new line replaces all of the old panel. The display is a word and reads as 0, and the
    // target is 0 as well; with neither set the panel is empty, yet the change is signalled.
    store.updateCaptureInfo(QStringLiteral("|x|0|||-3"));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(store.captureLines().isEmpty()) << store.captureLines().join(u',').toStdString();
}

struct SurfaceCase
{
    const char* name;
    const char* info; // empty: none given
    const char* surface;
    QStringList panel;
};

TEST(DebugStoreLines, CaptureSurfaceTextsSetTheSizeFramesAndDisplay)
{
    // The text starts with a size, and named values may follow it. The panel opens once the
    // display or the target is not zero: in the second row target 3 is enough with display 0. A
    // named value overrides what the capture information gave, so "frame=9" replaces 5, and an
    // empty or unreadable one sets 0. Unknown names are skipped. The surface line needs a size
    // that can be read: "640x" gives 640x0, while "1280" without a separator and "wide x high"
    // give no line.
    const SurfaceCase cases[] = {
        {"SizeAloneWithoutDisplayOrTarget", "", "1280x800", {}},
        {"SizeAlone", "a|0|3|s|1.0|5", "1280x800",
         {"display #0", "target #3", "stream s", "scale 1.0", "surface 1280x800", "frames 5", "last a"}},
        {"BareSizeWithFramesAndDisplay", "a|1|0|s|2|5", "1280|frame=9|display=2|other=4",
         {"display #2", "target #0", "stream s", "scale 2.0", "frames 9", "last a"}},
        {"DisplayAloneOpensThePanel", "", "|display=6|frame=",
         {"display #6", "target #0", "stream ", "scale 0.0", "frames 0", "last "}},
        {"EmptyHeight", "a|1|0|s|1|5", "640x|frame=x",
         {"display #1", "target #0", "stream s", "scale 1.0", "surface 640x0", "frames 0", "last a"}},
        {"UnreadableSize", "a|1|0|s|1|5", "wide x high",
         {"display #1", "target #0", "stream s", "scale 1.0", "frames 5", "last a"}},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        DebugStore store;
        if (*c.info != '\0')
            store.updateCaptureInfo(QString::fromUtf8(c.info));
        // Created after the capture information is set, so its signal is not counted.
        const ChangeCount changes(store);
        store.updateCaptureSurface(QString::fromUtf8(c.surface));
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(store.captureLines(), c.panel);
    }
}

TEST(DebugStoreLines, AnEmptySurfaceTextStillSignals)
{
    DebugStore store;
    const ChangeCount changes(store);
    // An empty text changes nothing on the panel, but listeners are still told once.
    store.updateCaptureSurface(QString());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(store.captureLines().isEmpty());
}

} // namespace
} // namespace Vonari
