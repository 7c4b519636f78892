/*
 * Checks toUtf8 and toWide, which rest on the system calls WideCharToMultiByte and
 * MultiByteToWideChar. Well-formed text must survive both directions, ill-formed text turns into
 * U+FFFD, and a failed system call gives an empty string. sim::failNext arms such a failure just
 * before the conversion it is meant for.
 */
#include "base/TextConversion.h"

#include <sim/Machine.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <string>

namespace Vonari {
namespace {

constexpr WideChar kReplacement = 0xFFFD;

TEST(TextConversion, WellFormedTextGoesThereAndBack)
{
    struct Row
    {
        WideString wide;
        std::string utf8;
    };
    // The last row passes its length, as a plain literal would end at the NUL after 3 of 10 units.
    // Literals are split where a hex digit follows an escape and would be read as part of it.
    const Row rows[] = {
        {W("\\\\.\\DISPLAY1"), "\\\\.\\DISPLAY1"},
        {W("\u00c9cran \u00fc\u00df \u663e\u793a\u5668"),
         "\xc3\x89" "cran \xc3\xbc\xc3\x9f \xe6\x98\xbe\xe7\xa4\xba\xe5\x99\xa8"},
        {W("a\U0001F600b\U0010FFFF"), "a\xf0\x9f\x98\x80" "b\xf4\x8f\xbf\xbf"}, // surrogate pairs
        {WideString(W("nul\0inside"), 10), std::string("nul\0inside", 10)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(toUtf8(row.wide), row.utf8);
        EXPECT_EQ(toWide(row.utf8), row.wide);
    }
    EXPECT_EQ(toUtf8(WideString()), "");
    EXPECT_EQ(toWide(std::string()), WideString());
}

// Without flags the system's calls replace what is ill-formed rather than fail.
TEST(TextConversion, IllFormedTextBecomesReplacementCharacters)
{
    const WideString loneLead{WideChar(0xD83D), W('x')};
    EXPECT_EQ(toUtf8(loneLead), "\xef\xbf\xbdx");
    const WideString loneTrail{W('x'), WideChar(0xDE00)};
    EXPECT_EQ(toUtf8(loneTrail), "x\xef\xbf\xbd");
    EXPECT_EQ(toWide("\xc0\x41"), (WideString{kReplacement, W('A')}));
    // A0 may not follow ED, so all three bytes are replaced singly; E2 82 below is a valid
    // beginning and gives one replacement.
    EXPECT_EQ(toWide("\xed\xa0\xbd"), (WideString{kReplacement, kReplacement, kReplacement}))
        << "a surrogate encoded on its own";
    EXPECT_EQ(toWide("ab\xe2\x82"), (WideString{W('a'), W('b'), kReplacement})) << "cut short";
}

TEST(TextConversion, AFailedConversionGivesNothing)
{
    for (const unsigned nth : {1u, 2u}) { // the size query, then the conversion
        sim::failNext("WideCharToMultiByte", ERROR_GEN_FAILURE, nth);
        EXPECT_EQ(toUtf8(W("text")), "") << nth;
        sim::failNext("MultiByteToWideChar", ERROR_GEN_FAILURE, nth);
        EXPECT_EQ(toWide("text"), WideString()) << nth;
    }
}

} // namespace
} // namespace Vonari
