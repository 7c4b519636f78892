/*
 * Checks the text parsers and the comparison behind DriverStamp on plain values, with no files or
 * simulated machine. The date parser fills a stamp and reports success, the version parser returns
 * one packed number, and the comparison takes the date first and that number second.
 */
#include "common/DriverStamp.h"

#include <QString>

#include <gtest/gtest.h>

#include <climits>

// Reading a driver's date and version, and ordering two stamps.

namespace Vonari {
namespace {

// The first part sits in the highest bits, so comparing two packed numbers compares the parts from
// left to right.
constexpr uint64_t packed(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    return a << 48 | b << 32 | c << 16 | d;
}

// Slash and dash both separate, even mixed, but each number must start right after the separator
// and end right before the next one. Ranges are not checked: 0/0/0 reads.
TEST(DriverStamp, ReadsDatesAsMonthDayYear)
{
    const struct
    {
        const char* text;
        bool reads;
        int month = 0, day = 0, year = 0;
    } cases[] = {
        {"08/01/2026", true, 8, 1, 2026},
        {"8-1-2026", true, 8, 1, 2026},
        {"12/31-1999", true, 12, 31, 1999},
        {"08/01/2026,1.4.0.2", true, 8, 1, 2026}, // nothing after the year is looked at
        {"08/01/2026 and more", true, 8, 1, 2026},
        {"0/0/0", true, 0, 0, 0},
        {"99999999999999/1/2026", true, INT_MAX, 1, 2026}, // too long a number stays at the top
        {"", false},
        {"08/01", false},
        {"08/01/", false},
        {"/08/01/2026", false},
        {" 08/01/2026", false},
        {"08//01/2026", false},
        {"08/-01/2026", false},
        {"08.01.2026", false},
        {"08/01.2026", false},
        {"08 /01/2026", false},
        {"a8/01/2026", false},
        {"2026-08-xx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The odd starting values show which fields the parser wrote.
        DriverStamp stamp{.year = -7, .month = -7, .day = -7, .version = 3, .valid = false};
        EXPECT_EQ(parseDriverDate(QString::fromLatin1(c.text), stamp), c.reads);
        if (c.reads) {
            EXPECT_EQ(stamp.month, c.month);
            EXPECT_EQ(stamp.day, c.day);
            EXPECT_EQ(stamp.year, c.year);
        } else {
            // After a failure only the year is promised to be untouched; month and day are not
            // checked.
            EXPECT_EQ(stamp.year, -7);
        }
        // Version and valid are left to the caller, whether the date reads or not.
        EXPECT_EQ(stamp.version, 3u);
        EXPECT_FALSE(stamp.valid);
    }
}

// There is no failure result: text without a leading number gives 0. An empty part counts as 0 and
// keeps its place, and 65536 wraps to 0 without carrying into another part.
TEST(DriverStamp, ReadsVersionsInFourSixteenBitParts)
{
    const struct
    {
        const char* text;
        uint64_t version;
    } cases[] = {
        {"1.4.0.2", packed(1, 4, 0, 2)},
        {"1.2", packed(1, 2, 0, 0)},
        {"1", packed(1, 0, 0, 0)},
        {"", 0},
        {"65535.65535.65535.65535", packed(65535, 65535, 65535, 65535)},
        {"65536.1", packed(0, 1, 0, 0)}, // each part counts in 16 bits
        {"1..2", packed(1, 0, 2, 0)},
        {"1.2.3.4.5", packed(1, 2, 3, 4)},
        {"1.4.0.2 ; comment", packed(1, 4, 0, 2)},
        {"x1.2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDriverVersion(QString::fromLatin1(c.text)), c.version);
    }
}

TEST(DriverStamp, OrdersByDateThenVersion)
{
    // Rows are ordered against this stamp. An empty stamp sorts below it because its year is 0,
    // not because it is invalid. A first part of 65535 sets the top bit, which a signed comparison
    // would put below.
    const DriverStamp base{.year = 2026, .month = 8, .day = 1, .version = packed(1, 4, 0, 2)};
    const struct
    {
        const char* what;
        DriverStamp other;
        std::strong_ordering order; // of other against base
    } cases[] = {
        {"same", base, std::strong_ordering::equal},
        {"valid plays no part", {2026, 8, 1, packed(1, 4, 0, 2), true}, std::strong_ordering::equal},
        {"later year, lower everything", {2027, 1, 1, 0}, std::strong_ordering::greater},
        {"later month", {2026, 9, 1, 0}, std::strong_ordering::greater},
        {"later day, lower version", {2026, 8, 2, packed(1, 0, 0, 0)}, std::strong_ordering::greater},
        {"earlier day, higher version", {2026, 7, 31, packed(9, 9, 9, 9)}, std::strong_ordering::less},
        {"lower last part", {2026, 8, 1, packed(1, 4, 0, 1)}, std::strong_ordering::less},
        {"higher first part", {2026, 8, 1, packed(2, 0, 0, 0)}, std::strong_ordering::greater},
        {"versions compare unsigned", {2026, 8, 1, packed(65535, 0, 0, 0)}, std::strong_ordering::greater},
        {"invalid", {}, std::strong_ordering::less},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.other <=> base, c.order);
        // Comparing 0 with an ordering reverses it, so swapping the operands must swap less and
        // greater.
        EXPECT_EQ(base <=> c.other, 0 <=> (c.other <=> base));
        EXPECT_EQ(c.other == base, c.order == std::strong_ordering::equal);
    }
}

} // namespace
} // namespace Vonari
