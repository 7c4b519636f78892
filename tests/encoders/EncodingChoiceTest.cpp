/*
 * Checks how a client's list of encodings becomes an EncodingChoice. chooseEncoding walks the
 * list, asks the EncoderSet which numbers it admits for the client's format, and reads the quality
 * level from pseudo-encodings.
 */
#include "support/TestPixelFormats.h"

#include "base/Clock.h"
#include "encoders/EncoderSet.h"
#include "encoders/EncodingChoice.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vonari {
namespace {

TEST(EncodingChoiceTest, FirstAdmittedEncodingInTheClientsOrderAndTheLastQualityLevel)
{
    struct Case
    {
        const char* name;
        PixelFormat format;
        std::vector<int32_t> encodings;
        int32_t preferred;
        int32_t qualityLevel;
    };
    // Level numbers run from -32 to -23 and stand for 0 to 9, so the level is the number plus 32:
    // -30 gives 2, then -25 replaces it with 7. Without one the level is -1, and without an
    // admitted encoding the choice is 0, Raw.
    const Case cases[] = {
        {"nothing", kFrameFormat, {}, 0, -1},
        {"only pseudo-encodings", kFrameFormat, {-239, -223, -32}, 0, 0},
        {"only numbers outside the candidates", kFrameFormat, {1, 2, 7, 99}, 0, -1},
        {"the client's order counts", kFrameFormat, {4, 0}, 4, -1},
        {"Raw first", kFrameFormat, {0, 4}, 0, -1},
        {"JPEG refused at 16 bits per pixel", kRgb565, {21, 4}, 4, -1},
        {"24 is a candidate that is never admitted", kFrameFormat, {24, 4}, 4, -1},
        {"grey tiles refused for a colour client", kFrameFormat, {25, 4}, 4, -1},
        {"video is never admitted", kFrameFormat, {30, 4}, 4, -1},
        {"a later quality level wins", kFrameFormat, {-30, 4, -25}, 4, 7},
        {"the lowest and highest levels", kFrameFormat, {-32, -23}, 0, 9},
        {"just outside the levels", kFrameFormat, {-33, -22}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EncoderSet set(nullptr, c.format, EncoderSettings{}, Clock::steady());
        // Starting from 16 and 3, which no case expects, shows that old values are replaced even
        // when the list is empty.
        EncodingChoice choice{16, 3};
        chooseEncoding(choice, c.encodings, set);
        EXPECT_EQ(choice.preferred, c.preferred);
        EXPECT_EQ(choice.qualityLevel, c.qualityLevel);
    }
}

// Level 0 is a real choice by the client, so -1 alone may bring in the fallback.
TEST(EncodingChoiceTest, QualityLevelFallsBackOnlyWhenTheClientSentNone)
{
    EXPECT_EQ((EncodingChoice{0, -1}).qualityLevelOr(5), 5);
    EXPECT_EQ((EncodingChoice{0, 0}).qualityLevelOr(5), 0);
    EXPECT_EQ((EncodingChoice{0, 9}).qualityLevelOr(5), 9);
}

} // namespace
} // namespace Vonari
