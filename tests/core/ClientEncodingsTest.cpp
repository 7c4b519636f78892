/*
 * Checks how one client's encoding list and pixel format settle into what the session offers and
 * encodes with. A small wrapper owns the object under test together with a buffer it writes to,
 * and captures what the two setters print. The first test feeds successive lists to a single
 * object, so state left from an earlier list would show. The others follow the pixel format
 * through server resets, client requests and the closing of the encoders.
 */
#include "support/DiscardingBuffer.h"
#include "support/LogCapture.h"
#include "support/TestPixelFormats.h"

#include "base/Clock.h"
#include "core/ClientEncodings.h"
#include "core/ForcedFormat.h"
#include "encoders/EncoderSet.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace Vonari {
namespace {

// The piece's own reports on standard output are checked through the session's tests.
class QuietEncodings
{
public:
    explicit QuietEncodings(const EncodingOverrides& overrides = {})
        : encodings(&out, overrides, Clock::steady())
    {
    }

    ClientEncodings::Offers setEncodings(const std::vector<int32_t>& list)
    {
        // Captures what the call prints, and ends with this scope so later output is unaffected.
        LogCapture console;
        const ClientEncodings::Offers offers = encodings.setEncodings(list);
        return offers;
    }

    void setPixelFormat(const PixelFormat& format)
    {
        LogCapture console;
        encodings.setPixelFormat(format);
    }

    // Declared before encodings, which is built with its address: members are destroyed in
    // reverse, so the buffer outlives its user.
    DiscardingBuffer out;
    ClientEncodings encodings;
};

struct ListCase
{
    std::vector<int32_t> sent;
    std::vector<int32_t> kept; // the list as the session sees it
    // In these cases, the first non-negative entry of kept, or 0 for an empty list: {-314, 5}
    // gives 5.
    int32_t preferred;
    bool namedTiles;
    bool clientCopies;
    bool updateMarks;
    bool tileLanes;
    bool cursorShapes;
};

// One client's successive lists: each replaces the last, leaving nothing of it behind.
TEST(ClientEncodings, EachListReplacesTheLastAndDecidesWhatTheClientIsOffered)
{
    // A sent 24 is kept as 21, even where that repeats an entry: {24, 21, 0} becomes {21, 21, 0}.
    // The order matters too, since the full first list is followed by one that must switch its
    // offers off.
    const ListCase cases[] = {
        {{0, 23, 1, -350, 29, -239}, {0, 23, 1, -350, 29, -239}, 0, true, true, true, true, true},
        {{24}, {21}, 21, false, false, false, false, false},
        {{-314, 5}, {-314, 5}, 5, false, false, false, false, true},
        {{24, 21, 0}, {21, 21, 0}, 21, false, false, false, false, false},
        {{-223, 4, 0, -222}, {-223, 4, 0, -222}, 4, false, false, false, false, false},
        {{}, {}, 0, false, false, false, false, false},
    };
    // The union of all cases, so each list is also checked for numbers that only other lists sent.
    // 24 is in it but in no kept list, so it must be reported absent throughout.
    std::set<int32_t> everySent;
    for (const ListCase& c : cases)
        everySent.insert(c.sent.begin(), c.sent.end());

    QuietEncodings client;
    const ClientEncodings& encodings = client.encodings;
    for (const ListCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sent));
        const ClientEncodings::Offers offers = client.setEncodings(c.sent);
        EXPECT_EQ(encodings.list(), c.kept);
        EXPECT_EQ(encodings.encodingChoice().preferred, c.preferred);
        EXPECT_EQ(offers.namedTiles, c.namedTiles);
        EXPECT_EQ(offers.clientCopies, c.clientCopies);
        EXPECT_EQ(offers.updateMarks, c.updateMarks);
        EXPECT_EQ(offers.tileLanes, c.tileLanes);
        EXPECT_EQ(encodings.takesCursorShapes(), c.cursorShapes);
        const std::set<int32_t> kept(c.kept.begin(), c.kept.end());
        for (const int32_t number : everySent)
            EXPECT_EQ(encodings.hasEncoding(number), kept.contains(number)) << number;
    }
}

TEST(ClientEncodings, ServerInitsFormatIsTakenAsItIsAndAClientsRequestIsChecked)
{
    QuietEncodings client({.forcedFormat = forcedFormat(ForceFormat::Rgb555, false)});
    ClientEncodings& encodings = client.encodings;

    // The forced format does not apply here: kRgbxBig stays, byte order included.
    encodings.resetFormat(kRgbxBig);
    EXPECT_TRUE(encodings.pixelFormat() == kRgbxBig);
    EXPECT_TRUE(encodings.encoders()->pixelFormat() == kRgbxBig);

    // -Q stands in for a request of another depth.
    client.setPixelFormat(kRgbx);
    EXPECT_TRUE(encodings.pixelFormat() == kRgb555);
    EXPECT_TRUE(encodings.encoders()->pixelFormat() == kRgb555);

    // Built from kRgb565 rather than the current kRgb555, so a request wrongly taken would show in
    // the comparison.
    PixelFormat palette = kRgb565;
    palette.trueColour = 0;
    client.setPixelFormat(palette);
    EXPECT_TRUE(encodings.pixelFormat() == kRgb555);
    EXPECT_TRUE(encodings.encoders()->pixelFormat() == kRgb555);
}

TEST(ClientEncodings, ClosedEncodersAreGoneButTheFormatStillFollowsServerInit)
{
    QuietEncodings client;
    ClientEncodings& encodings = client.encodings;
    encodings.closeEncoders();
    EXPECT_EQ(encodings.encoders(), nullptr);
    // No encoder set exists by now, so the format must be stored without one.
    encodings.resetFormat(kRgb565);
    EXPECT_TRUE(encodings.pixelFormat() == kRgb565);
}

} // namespace
} // namespace Vonari
