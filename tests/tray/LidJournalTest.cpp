/*
 * Pins down the text format of the lid journal and how its file is kept. Two tables drive the line
 * tests: one writes entries and reads them back, the other tells which hand-made lines parse. The
 * file tests share a fixture with a user data folder and a fixed clock, and compare the whole file
 * after each write, read or delete. They show that reading also tidies the file, and that a
 * journal without entries is no file rather than an empty one.
 */
#include "common/LidJournal.h"

#include "support/ScopedVariable.h"
#include "windows/UserDataFolder.h"

#include <gtest/gtest.h>

#include <sim/Calendar.h>

#include <cstdio>
#include <optional>
#include <string>

namespace Vonari {
namespace {

constexpr char kJournalFile[] = "lid-close.txt";

// Three of its fields begin with zeros, so a writer that did not pad would give "abcd-f6" where
// "0000abcd-00f6" is due.
constexpr GUID kPlanA =
    {0x0000ABCD, 0x00F6, 0x41F0, {0x96, 0x85, 0x00, 0x5B, 0xB2, 0x60, 0xDF, 0x2E}};
constexpr GUID kPlanB =
    {0x8C5E7FDA, 0xE8BF, 0x4A96, {0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}};
constexpr char kLineA[] = "0000abcd-00f6-41f0-9685-005bb260df2e 1 2 1700000000\n";
constexpr char kLineB[] = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c 3 0 1700000000\n";

struct FormatCase
{
    const char* name;
    LidJournalEntry entry;
    const char* line;
};

// The actions reach 4294967295, the largest unsigned 32-bit value, and the last time is
// 8589934592, or 2 to the power of 33, which would become 0 if it were cut to 32 bits.
const FormatCase kFormats[] = {
    {"leading zeros and small values", {kPlanA, {1, 2}, 1'700'000'000}, kLineA},
    {"the largest 32-bit actions", {kPlanB, {4294967295u, 7}, 0},
     "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c 4294967295 7 0\n"},
    {"a time beyond 32 bits", {kPlanB, {0, 0}, 8'589'934'592},
     "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c 0 0 8589934592\n"},
};

TEST(LidJournalLine, IsWrittenInItsFormatAndReadsBackTheSame)
{
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatLidJournalLine(c.entry), c.line);
        const std::optional<LidJournalEntry> read = parseLidJournalLine(c.line);
        // Stops the test before the empty result is dereferenced below.
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->scheme == c.entry.scheme);
        EXPECT_EQ(read->actions, c.entry.actions);
        EXPECT_EQ(read->writtenAt, c.entry.writtenAt);
    }
}

struct ParseCase
{
    const char* name;
    const char* line;
    bool parses;
};

// Upper-case digits, other white space and words after the fourth field are let through. The time
// may be negative but an action may not, and 4294967296 is one past the largest action. "+0f6" has
// four characters like "00f6", so counting characters would not refuse it; each must be a hex
// digit.
const ParseCase kParses[] = {
    {"upper-case digits", "0000ABCD-00F6-41F0-9685-005BB260DF2E 1 2 3", true},
    {"other white space and words after the fields",
     " 0000abcd-00f6-41f0-9685-005bb260df2e\t1 2 3 x", true},
    {"a negative time", "0000abcd-00f6-41f0-9685-005bb260df2e 1 2 -3", true},
    {"no time", "0000abcd-00f6-41f0-9685-005bb260df2e 1 2", false},
    {"an action beyond 32 bits", "0000abcd-00f6-41f0-9685-005bb260df2e 4294967296 2 3", false},
    {"a negative action", "0000abcd-00f6-41f0-9685-005bb260df2e -1 2 3", false},
    {"a GUID in braces", "{0000abcd-00f6-41f0-9685-005bb260df2e} 1 2 3", false},
    {"a GUID short of a digit", "000abcd-00f6-41f0-9685-005bb260df2e 1 2 3", false},
    {"a GUID with a sign in a field", "0000abcd-+0f6-41f0-9685-005bb260df2e 1 2 3", false},
    {"a GUID without its last group", "0000abcd-00f6-41f0-9685 1 2 3", false},
    {"a word", "lid 1 2 3", false},
    {"empty", "", false},
};

// The eleven GUID fields are the three numbers and the eight single bytes.
TEST(LidJournalLine, NeedsAllFourFieldsAndAllElevenGuidFields)
{
    for (const ParseCase& c : kParses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseLidJournalLine(c.line).has_value(), c.parses);
    }
}

class LidJournalFile : public testing::Test
{
protected:
    // Every line written takes its time from this clock, so it has to match the 1700000000 in
    // kLineA and kLineB.
    void SetUp() override { sim::setCalendarTime(1'700'000'000); }

    UserDataFolder folder;
};

TEST_F(LidJournalFile, KeepsOneLinePerPlanAndGoesWithTheLast)
{
    writeLidJournal(kPlanA, {1, 2});
    EXPECT_EQ(folder.read(kJournalFile), std::string(kLineA));
    writeLidJournal(kPlanB, {3, 0});
    EXPECT_EQ(folder.read(kJournalFile), std::string(kLineA) + kLineB);

    // A plan's line is replaced where it stands, with the time of the new writing.
    sim::setCalendarTime(1'700'000'060);
    writeLidJournal(kPlanA, {2, 1});
    EXPECT_EQ(folder.read(kJournalFile),
              "0000abcd-00f6-41f0-9685-005bb260df2e 2 1 1700000060\n" + std::string(kLineB));

    deleteLidJournal(kPlanA);
    EXPECT_EQ(folder.read(kJournalFile), std::string(kLineB));
    // Taking out a plan that has no line changes nothing.
    deleteLidJournal(kPlanA);
    EXPECT_EQ(folder.read(kJournalFile), std::string(kLineB));
    deleteLidJournal(kPlanB);
    // The file itself is gone, which reads as no value and not as an empty text.
    EXPECT_EQ(folder.read(kJournalFile), std::nullopt);
}

TEST_F(LidJournalFile, DropsLinesThatDoNotParseAndDeletesAFileOfNone)
{
    // Five lines go in: one that is no entry, A, a blank one, A again and B. Two entries come out,
    // one for each plan in the order of the file.
    folder.put(kJournalFile, std::string("random text\n") + kLineA + "\n" + kLineA + kLineB);
    const std::vector<LidJournalEntry> entries = readLidJournal();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].scheme == kPlanA);
    EXPECT_EQ(entries[0].actions, (LidActions{1, 2}));
    EXPECT_TRUE(entries[1].scheme == kPlanB);
    // The read has written back what it kept, so the dropped lines are gone from the disk too.
    EXPECT_EQ(folder.read(kJournalFile), std::string(kLineA) + kLineB);

    folder.put(kJournalFile, "\x7f\x45LF\x02\x01 not a journal");
    EXPECT_TRUE(readLidJournal().empty());
    EXPECT_EQ(folder.read(kJournalFile), std::nullopt);
}

// A machine can have many power plans, each owed a restore: every line the writer wrote is read,
// and a plan written or taken out later leaves the others' lines in place, however many.
TEST_F(LidJournalFile, KeepsEveryPlansLineHoweverManyThereAre)
{
    constexpr int kPlans = 20;
    std::string journal;
    for (int i = 0; i < kPlans; ++i) {
        char line[64];
        // Each line is 52 characters, so it fits the buffer with its end mark. Counting from 1
        // gives each plan a first field of its own, from 00000001 to 00000014.
        std::snprintf(line, sizeof line, "%08x-00f6-41f0-9685-005bb260df2e 1 2 1700000000\n",
                      unsigned(i + 1));
        journal += line;
    }
    // Twenty lines make 1040 bytes, so a reader that stopped at 1024 would lose the last plan.
    ASSERT_GT(journal.size(), 1024u);
    folder.put(kJournalFile, journal);
    EXPECT_EQ(readLidJournal().size(), size_t(kPlans));
    writeLidJournal(kPlanB, {3, 0});
    EXPECT_EQ(folder.read(kJournalFile), journal + kLineB);
    deleteLidJournal(kPlanB);
    EXPECT_EQ(folder.read(kJournalFile), journal);
}

TEST_F(LidJournalFile, WithoutADataFolderThereIsNoJournal)
{
    folder.put(kJournalFile, kLineA);
    // With the variable empty there is no place for a journal: reading gives nothing, and writing,
    // deleting and storing do nothing. The file put there before must come through untouched, even
    // by the empty store.
    const ScopedVariable empty("LOCALAPPDATA", "");
    EXPECT_TRUE(readLidJournal().empty());
    writeLidJournal(kPlanB, {3, 0});
    deleteLidJournal(kPlanA);
    storeLidJournal({});
    EXPECT_EQ(folder.read(kJournalFile), std::string(kLineA));
}

} // namespace
} // namespace Vonari
