/*
 * Checks the record of the scale a display should go back to, which outlives a run that ended too
 * early to restore it. The record is three lines: the scale in percent, the time of writing in
 * seconds and the device path. restoreLeftoverScale() returns true here only where it changed the
 * display; the log and what is left of the file tell apart the several ways in which it returns
 * false. Clock and displays are simulated, so ages and scales are exact.
 */
#include "windows/ScaleRecord.h"

#include "support/LogCapture.h"
#include "support/ScopedVariable.h"
#include "windows/DataFiles.h"
#include "windows/DisplayMachines.h"
#include "windows/DisplayScale.h"
#include "windows/UserDataFolder.h"

#include <sim/Calendar.h>
#include <sim/Machine.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using namespace std::string_literals;

constexpr char kScaleFile[] = "display-scale.txt";
constexpr int64_t kNow = 1'790'000'000;
const DisplayPath kExternal{kGpuLuid, kExternalTarget, 1, {}};

std::string record(int scale, int64_t writtenAt, const std::string& device)
{
    return std::to_string(scale) + "\n" + std::to_string(writtenAt) + "\n" + device + "\n";
}

const std::string kExternalDevice = narrowToAscii(kExternalMonitorPath);

TEST(ScaleRecord, ParsesAllThreeFieldsOrNothing)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool usable;
    };
    // All three lines are required; the time may be negative, the scale must be above 0. A time of
    // twenty nines does not fit in 64 bits. The garbled text has no s suffix, so it ends at its
    // first NUL and is three bytes long.
    const Case cases[] = {
        {"a whole record", record(150, kNow, "\\\\?\\DISPLAY#X"), true},
        {"a time before 1970", record(150, -5, "dev"), true},
        {"no device", "150\n1790000000\n", false},
        {"no time", "150\n", false},
        {"a scale of 0", record(0, kNow, "dev"), false},
        {"a negative scale", record(-100, kNow, "dev"), false},
        {"a time too large", "150\n99999999999999999999\ndev\n", false},
        {"garbled", "\xff\xfe\x31\x00\x35\x00", false},
        {"empty", "", false},
        {"a NUL inside", "150\n17\0 90000000\ndev\n"s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRecord parsed;
        EXPECT_EQ(parseScaleRecord(c.text, parsed), c.usable);
    }
    // The loop checks only the answer, so the parsed values are compared here.
    ScaleRecord parsed;
    ASSERT_TRUE(parseScaleRecord(record(175, -5, "\\\\?\\DISPLAY#X"), parsed));
    EXPECT_EQ(parsed.scale, 175);
    EXPECT_EQ(parsed.writtenAt, -5);
    EXPECT_EQ(parsed.device, W("\\\\?\\DISPLAY#X"));
}

TEST(ScaleRecord, SavedWithTheTimeAndDeleted)
{
    UserDataFolder folder;
    sim::setCalendarTime(kNow);
    saveScaleRecord(W("\\\\?\\DISPLAY#caf\u00e9"), 125);
    EXPECT_EQ(folder.read(kScaleFile), record(125, kNow, "\\\\?\\DISPLAY#caf?"));
    deleteScaleRecord();
    EXPECT_EQ(folder.read(kScaleFile), std::nullopt);
    deleteScaleRecord(); // nothing there: no harm

    // With no device or a scale of 0 there is nothing to put back later, so neither call may leave
    // a file.
    saveScaleRecord({}, 125);
    saveScaleRecord(W("dev"), 0);
    EXPECT_EQ(folder.read(kScaleFile), std::nullopt);
}

// The panel, and the external monitor at 100 % of the 100 % to 350 % its desktop allows.
class LeftoverScale : public ::testing::Test
{
protected:
    LeftoverScale()
    {
        sim::setCalendarTime(kNow);
        sim::addDisplay(panel());
        sim::addDisplay(external(1920, 3840, 2160));
    }

    UserDataFolder folder;
};

struct AgeCase
{
    const char* name;
    int64_t writtenAt;
    std::optional<std::string> line; // nothing: the record is acted on
};

TEST_F(LeftoverScale, ARecordOverADayOldIsDropped)
{
    // The limit is inclusive: an age of 86,400 seconds is still accepted, 86,401 is not. The log
    // gives whole hours, so 86,401 / 3,600 shows as 24. A time in the future gives a negative age
    // and is dropped too.
    const AgeCase cases[] = {
        {"a day old", kNow - 86'400, std::nullopt},
        {"a second over a day", kNow - 86'401,
         "ignoring a scale left behind 24 hours ago; whatever the display is set to now is the "
         "user's own choice by this point"},
        {"a week old", kNow - 7 * 86'400,
         "ignoring a scale left behind 168 hours ago; whatever the display is set to now is "
         "the user's own choice by this point"},
        {"two hours in the future", kNow + 7'200,
         "ignoring a scale left behind -2 hours ago; whatever the display is set to now is the "
         "user's own choice by this point"},
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The record asks for the 100 % the display already has, so an accepted one changes
        // nothing either. Return value and missing file are the same in every case; only the log
        // line shows which records were dropped for their age.
        folder.put(kScaleFile, record(100, c.writtenAt, kExternalDevice));
        LogCapture console;
        EXPECT_FALSE(restoreLeftoverScale());
        EXPECT_EQ(errorLineTexts(console, "scale"),
                  c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{});
        EXPECT_EQ(folder.read(kScaleFile), std::nullopt); // dropped, or already right
    }
}

TEST_F(LeftoverScale, IsPutBackOnTheDisplayItWasFor)
{
    // Recent, for an attached display and different from its 100 %: the restore needs all three.
    folder.put(kScaleFile, record(150, kNow - 60, kExternalDevice));
    LogCapture console;
    EXPECT_TRUE(restoreLeftoverScale());
    EXPECT_EQ(getDisplayScale(kExternal), 150);
    EXPECT_EQ(errorLineTexts(console, "scale"),
              std::vector<std::string>{"the last run ended without putting the display back; it "
                                       "is 100% and should be 150% - restoring"});
    // Once the display has taken the scale, a record left in place could undo a choice the user
    // makes later.
    EXPECT_EQ(folder.read(kScaleFile), std::nullopt);
}

TEST_F(LeftoverScale, AScaleAlreadyRightOnlyDropsTheRecord)
{
    folder.put(kScaleFile, record(100, kNow, kExternalDevice));
    LogCapture console;
    EXPECT_FALSE(restoreLeftoverScale());
    EXPECT_TRUE(console.lines(LogStream::error).empty());
    EXPECT_EQ(folder.read(kScaleFile), std::nullopt);
}

TEST_F(LeftoverScale, AScaleThatWillNotTakeKeepsTheRecord)
{
    const std::string kept = record(150, kNow, kExternalDevice);
    folder.put(kScaleFile, kept);
    // Makes the call that sets the scale fail, so the display stays at 100 % and the record is
    // still needed.
    sim::failNext("DisplayConfigSetDeviceInfo", ERROR_GEN_FAILURE);
    LogCapture console;
    EXPECT_FALSE(restoreLeftoverScale());
    EXPECT_EQ(getDisplayScale(kExternal), 100);
    EXPECT_EQ(errorLineTexts(console, "scale"),
              (std::vector<std::string>{
                  "the last run ended without putting the display back; it is 100% and should "
                  "be 150% - restoring",
                  "cannot set display scaling to 150%",
                  "the scale would not go back to 150%; it is 100%. Leaving the record in place "
                  "to try again"}));
    // The time of writing is kept as well, so later attempts end once the record is over a day
    // old.
    EXPECT_EQ(folder.read(kScaleFile), kept);
}

TEST_F(LeftoverScale, ARecordForADisplayNotAttachedIsKeptForTheNextStart)
{
    // This path matches neither simulated display. Dropping the record would lose the right scale
    // for a monitor that is merely unplugged at this start.
    const std::string kept = record(150, kNow, "\\\\?\\DISPLAY#GONE#1");
    folder.put(kScaleFile, kept);
    LogCapture console;
    EXPECT_FALSE(restoreLeftoverScale());
    EXPECT_EQ(errorLineTexts(console, "scale"),
              std::vector<std::string>{"a previous run left a display at the wrong scale, but "
                                       "that display is not attached; will try again next time"});
    EXPECT_EQ(folder.read(kScaleFile), kept);
}

TEST_F(LeftoverScale, AnUnusableRecordIsDeletedAndNoneIsNothing)
{
    LogCapture console;
    // There is no file yet. The second call finds one with a scale but neither time nor device;
    // both stay silent, unlike a record that parses but is too old.
    EXPECT_FALSE(restoreLeftoverScale());
    folder.put(kScaleFile, "150\n");
    EXPECT_FALSE(restoreLeftoverScale());
    EXPECT_EQ(folder.read(kScaleFile), std::nullopt);
    EXPECT_TRUE(console.lines(LogStream::error).empty());
    EXPECT_EQ(getDisplayScale(kExternal), 100);
}

TEST(ScaleRecordWithoutLocalAppData, NothingIsReadWrittenOrMade)
{
    QTemporaryDir current;
    const std::filesystem::path earlier = std::filesystem::current_path();
    std::filesystem::current_path(current.path().toStdString());
    {
        ScopedVariable variable("LOCALAPPDATA", std::nullopt);
        EXPECT_TRUE(scaleRecordPath().empty());
        // Device and scale are both usable, so only the missing path can stop the save.
        saveScaleRecord(W("dev"), 125);
        deleteScaleRecord();
        EXPECT_FALSE(restoreLeftoverScale());
    }
    EXPECT_TRUE(std::filesystem::is_empty(current.path().toStdString()));
    std::filesystem::current_path(earlier);
}

} // namespace
} // namespace Vonari
