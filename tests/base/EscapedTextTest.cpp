#include "base/EscapedText.h"

#include <gtest/gtest.h>

#include <string>

namespace Vonari {
namespace {

TEST(EscapedText, SpellsOutEveryControlByteAndKeepsTheRest)
{
    std::string controls;
    std::string expected;
    for (int byte = 0; byte < 0x20; ++byte) {
        controls.push_back(char(byte));
        static constexpr char kDigits[] = "0123456789abcdef";
        expected += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
    }
    controls.push_back('\x7f');
    expected += "\\x7f";
    EXPECT_EQ(escapedText(controls), expected);

    // Printable ASCII, a backslash among it, and bytes above 0x7F (UTF-8 here) are left alone.
    const std::string plain = "RFB 003.008 ~ C:\\Users\\x0a \xc3\x89" "cran \xff";
    EXPECT_EQ(escapedText(plain), plain);
    EXPECT_EQ(escapedText(std::string("\nCAP_NEEDED\n", 12)), "\\x0aCAP_NEEDED\\x0a");
    EXPECT_EQ(escapedText(std::string("a\0b", 3)), "a\\x00b");
    EXPECT_EQ(escapedText(""), "");
}

// Escaped text has no control byte left, so escaping it again changes nothing: a line built
// from escaped parts can go through an escaping log as it is.
TEST(EscapedText, EscapingTwiceIsEscapingOnce)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all.push_back(char(byte));
    const std::string once = escapedText(all);
    EXPECT_EQ(escapedText(once), once);
    for (const char byte : once)
        EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == '\x7f');
}

TEST(EscapedText, AppendsToALineBeingBuilt)
{
    std::string line = "client protocol: ";
    appendEscaped(line, "\r\n");
    EXPECT_EQ(line, "client protocol: \\x0d\\x0a");
}

} // namespace
} // namespace Vonari
