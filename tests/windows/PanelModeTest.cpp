/*
 * Checks how a display mode record is parsed from text, read from its file and saved again. The
 * record has width, height and scale on one line and a device path on the next. Tests that use the
 * file first make a UserDataFolder, under which panelModePath() then resolves, and compare the
 * file's bytes afterwards. Reading has a side effect they pin down: a file that opens but does not
 * parse is removed, while one that cannot be opened stays.
 */
#include "windows/PanelMode.h"

#include "support/ScopedVariable.h"
#include "windows/DataFiles.h"
#include "windows/UserDataFolder.h"

#include <windows.h>

#include <fileapi.h>
#include <handleapi.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <string>

namespace Vonari {
namespace {

using namespace std::string_literals;

constexpr char kFile[] = "panel-mode.txt";

struct ParseCase
{
    const char* name;
    std::string text;
    std::optional<PanelMode> mode; // nothing: unusable
};

// The three numbers are required, the device is not. A number ends at the first character that is
// no digit, so "1x5" gives scale 1 and leaves "x5" as the device. Texts with a NUL inside need the
// s suffix, as a plain literal would be cut there on its way into std::string.
const ParseCase kParses[] = {
    {"the whole record", "2560 1600 150\n\\\\?\\DISPLAY#SDC4171#4&1c2a&0&UID8388688\n",
     PanelMode{2560, 1600, 150, W("\\\\?\\DISPLAY#SDC4171#4&1c2a&0&UID8388688")}},
    {"only its first line", "1920 1080 125\n", PanelMode{1920, 1080, 125, {}}},
    {"other white space between the fields", "\t1920\n\n1080 \r\n125", PanelMode{1920, 1080, 125, {}}},
    {"a plus sign", "+1920 1080 100\n", PanelMode{1920, 1080, 100, {}}},
    {"a device that a NUL ends", "1920 1080 100\ndev\0ice\n"s, PanelMode{1920, 1080, 100, W("dev")}},
    {"a scale that runs into the device", "1920 1080 1x5\n", PanelMode{1920, 1080, 1, W("x5")}},
    {"a first number 0", "0 1080 100\n", std::nullopt},
    {"a negative height", "1920 -1080 100\n", std::nullopt},
    {"no scale", "1920 1080\n", std::nullopt},
    {"cut short", "1920 10", std::nullopt},
    {"empty", "", std::nullopt},
    {"garbled", "\x7f\x45LF\x02\x01", std::nullopt},
    {"words", "wide tall big\n", std::nullopt},
    {"a number too large", "99999999999 1080 100\n", std::nullopt},
    {"a NUL before the numbers end", "1920\0 1080 100\n"s, std::nullopt},
};

bool operator==(const PanelMode& a, const PanelMode& b)
{
    return a.width == b.width && a.height == b.height && a.scale == b.scale && a.device == b.device;
}

TEST(PanelMode, ReadsTheRecordAndRemovesAnUnusableFile)
{
    for (const ParseCase& c : kParses) {
        SCOPED_TRACE(c.name);
        PanelMode parsed;
        EXPECT_EQ(parsePanelMode(c.text, parsed), c.mode.has_value());
        if (c.mode) {
            EXPECT_TRUE(parsed == *c.mode);
        }

        UserDataFolder folder;
        folder.put(kFile, c.text);
        PanelMode read;
        EXPECT_EQ(readPanelMode(read), c.mode.has_value());
        if (c.mode) {
            EXPECT_TRUE(read == *c.mode);
        }
        EXPECT_EQ(folder.read(kFile), c.mode ? std::optional(c.text) : std::nullopt);
    }
}

TEST(PanelMode, WithoutAFileThereIsNoRecordAndTheFolderIsMade)
{
    UserDataFolder folder;
    PanelMode read;
    EXPECT_FALSE(readPanelMode(read));
    EXPECT_TRUE(std::filesystem::is_directory(folder.root() / "Brevane Link"));
    EXPECT_EQ(panelModePath(),
              widenAscii(folder.root().string()) + W("\\Brevane Link\\panel-mode.txt"));
}

TEST(PanelMode, AFileBeingWrittenReadsAsAbsentAndStays)
{
    UserDataFolder folder;
    folder.put(kFile, "1920 1080 100\n");
    const WideString path = panelModePath();
    // Share mode 0 makes any other open fail while this handle lives, and CREATE_ALWAYS empties
    // the file at once. A reader that took the failed open for an unusable record would delete a
    // file in the middle of a write.
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    PanelMode read;
    EXPECT_FALSE(readPanelMode(read));
    // Must come before the read below, which the unshared handle would block too.
    CloseHandle(writer);
    EXPECT_EQ(folder.read(kFile), ""); // the writer emptied it; the reader left it
}

TEST(PanelMode, SaveWritesOnlyAChangedMode)
{
    UserDataFolder folder;
    const WideString device = W("\\\\?\\DISPLAY#SDC4171#4&1c2a&0&UID8388688");
    PanelMode{1920, 1080, 125, device}.save();
    const std::string written = "1920 1080 125\n\\\\?\\DISPLAY#SDC4171#4&1c2a&0&UID8388688\n";
    EXPECT_EQ(folder.read(kFile), written);

    // A different device alone leaves the record alone.
    PanelMode{1920, 1080, 125, W("\\\\?\\DISPLAY#OTHER")}.save();
    EXPECT_EQ(folder.read(kFile), written);

    // Only the scale differs from the record, 150 against 125, and that is enough to rewrite it,
    // new device included.
    PanelMode{1920, 1080, 150, W("caf\u00e9")}.save();
    EXPECT_EQ(folder.read(kFile), "1920 1080 150\ncaf?\n");
    PanelMode{2560, 1080, 150, {}}.save();
    EXPECT_EQ(folder.read(kFile), "2560 1080 150\n\n");

    // No size, nothing written.
    PanelMode{0, 1080, 150, {}}.save();
    PanelMode{1920, -1, 150, {}}.save();
    EXPECT_EQ(folder.read(kFile), "2560 1080 150\n\n");
}

TEST(PanelMode, SaveReplacesAnUnusableFile)
{
    UserDataFolder folder;
    folder.put(kFile, "garbage");
    PanelMode{1920, 1080, 100, {}}.save();
    EXPECT_EQ(folder.read(kFile), "1920 1080 100\n\n");
}

TEST(PanelMode, ADevicePathTooLongForTheRecordIsCutWhereTheRecordEnds)
{
    UserDataFolder folder;
    const std::string longPath(2000, 'x');
    PanelMode{1920, 1080, 100, widenAscii(longPath)}.save();
    // The first line takes 14 bytes, so a cut at 1199 keeps 1185 of the 2000 x's and loses the
    // closing newline.
    const std::string expected = ("1920 1080 100\n" + longPath).substr(0, 1199);
    EXPECT_EQ(folder.read(kFile), expected);
    PanelMode read;
    ASSERT_TRUE(readPanelMode(read));
    EXPECT_EQ(read.device.size(), 1023u - 14u); // what one read of the file holds
}

TEST(PanelMode, WithoutLocalAppDataNothingIsReadWrittenOrMade)
{
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        QTemporaryDir current;
        const std::filesystem::path earlier = std::filesystem::current_path();
        // Without a base folder, a path built anyway would be relative and land in the current
        // directory, so an empty one is made current.
        std::filesystem::current_path(current.path().toStdString());
        {
            ScopedVariable variable("LOCALAPPDATA", value);
            EXPECT_TRUE(panelModePath().empty());
            PanelMode read;
            EXPECT_FALSE(readPanelMode(read));
            PanelMode{1920, 1080, 100, {}}.save();
        }
        EXPECT_TRUE(std::filesystem::is_empty(current.path().toStdString()));
        // Windows does not remove a directory that is still current, so this comes before
        // QTemporaryDir's destructor.
        std::filesystem::current_path(earlier);
    }
}

TEST(PanelMode, AsciiNarrowsAndWidensCharacterByCharacter)
{
    EXPECT_EQ(narrowToAscii(W("A\u007f\u0080\u00e9\u4e2d")), "A\x7f???");
    // Bytes from 0x80 up must keep their value; a sign-extended char would turn 0x80 into 0xFF80.
    EXPECT_EQ(widenAscii("A\x7f\x80\xff"), WideString({u'A', 0x7f, 0x80, 0xff}));
}

} // namespace
} // namespace Vonari
