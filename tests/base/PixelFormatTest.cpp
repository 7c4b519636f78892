/*
 * Checks the two questions asked of a pixel format: whether a client may use it, and whether it is
 * grey. Both are answered from the format's fields alone, so each test runs a table of formats
 * with the expected answer.
 */
#include "support/TestPixelFormats.h"

#include "base/PixelFormat.h"

#include <gtest/gtest.h>

namespace Vonari {
namespace {

// A format and whether it must be accepted; the name identifies the case when a check fails.
struct FormatCase
{
    const char* name;
    PixelFormat format;
    bool valid;
};

// bpp, depth, big-endian, true colour, maxima R G B, shifts R G B.
constexpr FormatCase kFormatCases[] = {
    {"frame BGRX", kFrameFormat, true},
    {"RGBX big-endian", kRgbxBig, true},
    {"RGB 24", kRgb24, true},
    {"RGB565", kRgb565, true},
    {"RGB555 big-endian", kRgb555Big, true},
    {"BGR233", kBgr233, true},
    {"grey 8", kGrey8, true},
    {"grey 16 big-endian", {16, 16, 1, 1, 65535, 0, 0, 0, 0, 0, {}}, true},
    {"10-bit channels", {32, 30, 0, 1, 1023, 1023, 1023, 20, 10, 0, {}}, true},
    {"field ends on the last bit", {32, 8, 0, 1, 255, 0, 0, 24, 0, 0, {}}, true},
    {"unused channel shifted anywhere", {8, 8, 0, 1, 255, 0, 0, 0, 200, 99, {}}, true},
    {"0 bits per pixel", {0, 24, 0, 1, 255, 255, 255, 16, 8, 0, {}}, false},
    {"12 bits per pixel", {12, 12, 0, 1, 15, 15, 15, 8, 4, 0, {}}, false},
    {"64 bits per pixel", {64, 48, 0, 1, 65535, 65535, 65535, 32, 16, 0, {}}, false},
    {"all maxima 0", {32, 24, 0, 1, 0, 0, 0, 16, 8, 0, {}}, false},
    {"maximum 254", {32, 24, 0, 1, 254, 255, 255, 16, 8, 0, {}}, false},
    {"maximum 256", {32, 24, 0, 1, 255, 256, 255, 16, 8, 0, {}}, false},
    {"565 red shifted past 16 bits", {16, 16, 0, 1, 31, 63, 31, 12, 5, 0, {}}, false},
    {"8-bit channel at shift 1", {8, 8, 0, 1, 255, 0, 0, 1, 0, 0, {}}, false},
    {"red at shift 25 of 32", {32, 24, 0, 1, 255, 255, 255, 25, 8, 0, {}}, false},
    {"shift 255", {32, 24, 0, 1, 1, 255, 255, 255, 8, 0, {}}, false},
    {"16-bit maximum in 8 bits", {8, 8, 0, 1, 65535, 0, 0, 0, 0, 0, {}}, false},
};

// A maximum must be all ones in binary, so 255 passes while 254 and 256 fail, and its field must
// fit the pixel. Red in 565 has 5 bits, so at shift 12 it would end at bit 17 of 16; 8 bits at
// shift 24 end exactly at 32. A channel with maximum 0 takes no room and its shift is ignored, but
// not all three may be 0.
TEST(PixelFormat, ClientFormatsAreJudgedByTheirFields)
{
    for (const FormatCase& c : kFormatCases)
        EXPECT_EQ(isValidClientFormat(c.format), c.valid) << c.name;
}

TEST(PixelFormat, GreyFormatsCarryTheLevelInRedAlone)
{
    struct GreyCase
    {
        PixelFormat format;
        bool grey;
    };
    // The refused formats each miss one condition: true colour, a red maximum above 0, or no
    // green. The frame format has all three channels.
    constexpr GreyCase kCases[] = {
        {kGrey8, true},
        {{16, 16, 1, 1, 65535, 0, 0, 0, 0, 0, {}}, true},
        {{8, 8, 0, 0, 255, 0, 0, 0, 0, 0, {}}, false}, // colour map
        {{8, 8, 0, 1, 0, 0, 0, 0, 0, 0, {}}, false},
        {{8, 8, 0, 1, 255, 1, 0, 0, 0, 0, {}}, false},
        {kFrameFormat, false},
    };
    // These cases have no name, so a failure prints the fields that set them apart.
    for (const GreyCase& c : kCases)
        EXPECT_EQ(isGreyFormat(c.format), c.grey)
            << int(c.format.redMax) << " " << int(c.format.greenMax) << " "
            << int(c.format.trueColour);
}

} // namespace
} // namespace Vonari
