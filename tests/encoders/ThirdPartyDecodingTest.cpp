/*
 * Sends synthetic pictures through DecodingHarness and compares the decoded pixels with the source
 * inside the rectangles that were sent. The first test crosses client formats, encodings, pictures
 * and rectangle sets, with a new harness for each combination. The second keeps one harness for
 * two updates, so that state left by the first is still there when the second is decoded.
 */
#include "support/DecodingHarness.h"
#include "support/PixelMismatch.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "encoders/CorreEncoder.h"
#include "encoders/RawEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kEncodings[] = {RawEncoder::kEncoding, CorreEncoder::kEncoding};

// Odd sizes, so that no piece or row lines up with a power of two.
constexpr int32_t kWidth = 203;
constexpr int32_t kHeight = 141;

enum class Picture { Busy, Flat, Noise };

struct PictureCase
{
    const char* name;
    Picture picture;
};

constexpr PictureCase kPictures[] = {
    {"busy", Picture::Busy},
    {"flat", Picture::Flat},
    {"noise", Picture::Noise},
};

Image picture(Picture kind)
{
    switch (kind) {
    case Picture::Busy:
        return busyFrame(kWidth, kHeight);
    case Picture::Flat:
        return flatFrame(kWidth, kHeight, 0x00C05A21);
    case Picture::Noise:
        return noiseFrame(kWidth, kHeight);
    }
    // Reached only by a value outside the three enumerators, each of which returns above.
    return {};
}

struct RectSetCase
{
    const char* name;
    std::vector<Rect> rects; // top, left, bottom, right
};

// Bottom and right are exclusive: {0, kWidth - 1, kHeight, kWidth} is one column, x = 202, over
// all 141 rows. The rectangles within a set do not overlap, so no pixel is sent twice in one
// update.
const RectSetCase kRectSets[] = {
    {"whole frame", {{0, 0, kHeight, kWidth}}},
    {"odd sizes at the edges",
     {
         {0, 0, 1, 1},                                // the top-left pixel
         {0, kWidth - 1, kHeight, kWidth},            // the right column
         {kHeight - 1, 1, kHeight, kWidth - 1},       // the bottom row
         {5, 3, 5 + 130, 3 + 129},                    // just past one piece each way
         {kHeight - 17, kWidth - 61, kHeight - 1, kWidth - 1}, // up to the corner
         {70, 140, 73, 197},                          // a short wide strip
     }},
};

TEST(ThirdPartyDecodingTest, LibvncclientDecodesEveryFormatPictureAndRectangleSet)
{
    for (const NamedClientFormat& format : kDecodableClientFormats) {
        for (const int32_t encoding : kEncodings) {
            for (const PictureCase& pictureCase : kPictures) {
                const Image source = picture(pictureCase.picture);
                for (const RectSetCase& rectSet : kRectSets) {
                    SCOPED_TRACE(std::string(format.name) + ", encoding " + std::to_string(encoding)
                                 + ", " + pictureCase.name + ", " + rectSet.name);
                    DecodingHarness harness(format.format, encoding);
                    const Image decoded = harness.roundTrip(source, rectSet.rects);
                    // A failed decode ends the whole test, as there is no picture to compare; a
                    // pixel mismatch is recorded and the remaining combinations still run.
                    ASSERT_FALSE(decoded.isEmpty()) << harness.error();
                    EXPECT_EQ(firstPixelMismatch(decoded, source, rectSet.rects), "");
                }
            }
        }
    }
}

TEST(ThirdPartyDecodingTest, LaterUpdatesOnOneConnectionDecodeToo)
{
    const Image source = noiseFrame(kWidth, kHeight, 7);
    // 141 / 2 rounds down to 70, so the top has rows 0 to 69 and the bottom rows 70 to 140,
    // without gap or overlap.
    const Rect top{0, 0, kHeight / 2, kWidth};
    const Rect bottom{kHeight / 2, 0, kHeight, kWidth};
    DecodingHarness harness(kRgb565, CorreEncoder::kEncoding);

    const Image first = harness.roundTrip(source, {top});
    ASSERT_FALSE(first.isEmpty()) << harness.error();
    EXPECT_EQ(firstPixelMismatch(first, source, {top}), "");
    const Image second = harness.roundTrip(source, {bottom});
    ASSERT_FALSE(second.isEmpty()) << harness.error();
    // Checks both halves although only the bottom was just sent: the rows decoded by the first
    // update must survive the second.
    EXPECT_EQ(firstPixelMismatch(second, source, {top, bottom}), "");
}

} // namespace
} // namespace Vonari
