/*
 * Sends pixel format requests to a running session and checks whether each is taken, replaced by a
 * forced format or refused, and that the pixels sent next agree with the verdict. The table-driven
 * test first puts the session in a known format, then delivers the case's request, then asks for
 * an update of a picture with one red and one blue pixel. A refused request must leave the known
 * format in use and the connection open. The remaining tests fix the exact wording of the report
 * and show that messages behind a refused request are still served.
 */
#include "support/ClientWire.h"
#include "support/LogCapture.h"
#include "support/RecordingSessionHost.h"
#include "support/RunningSession.h"
#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"
#include "support/SyntheticFrames.h"

#include "core/ForcedFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace Vonari {
namespace {

// What the client had before the request, kRgbxBig: distinct from every format below.
const char kPreviousWire[] = "20 18 01 01 00ff 00ff 00ff 00 08 10 000000";
// A pure red pixel and a pure blue one in it.
const char kPreviousPixels[] = "000000ff 00ff0000";

// Kept means that the request was refused and the session stays in the format set by
// kPreviousWire.
enum class Outcome { Accepted, Kept };

struct FormatCase
{
    const char* name;
    const char* wire; // the 16 format bytes
    Outcome outcome;
    const char* pixels; // when accepted: a pure red pixel and a pure blue one in the format
    const char* line;   // on standard output
    ForceFormat force = ForceFormat::None;
    bool dither = false;
    bool productProtocol = false;

    // GoogleTest finds this by argument lookup and prints a case by its name instead of dumping
    // its bytes.
    friend void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }
};

class SetPixelFormatRequest : public testing::TestWithParam<FormatCase>
{
};

TEST_P(SetPixelFormatRequest, IsAcceptedOrKept)
{
    const FormatCase& c = GetParam();
    RecordingSessionHost host;
    // Red is on the left and blue on the right, which is the order of the two pixels in each
    // expected string.
    Image picture = flatFrame(2, 1, 0x00FF0000);
    setFramePixel(picture, 1, 0, 0x000000FF);
    RunningSession session(SessionSettings{.productProtocol = c.productProtocol,
                                           .encodings = {.forcedFormat =
                                                             forcedFormat(c.force, c.dither)}},
                           ScriptedCapture::showing(picture), &host);
    // This request gives the session a format that differs from the table's, so a kept format can
    // be told from an accepted one by the pixels alone.
    ASSERT_TRUE(session.deliver(QByteArray::fromHex("00 000000")
                                + QByteArray::fromHex(kPreviousWire)));
    // The first request may have invalidated the cursor too, so the count is taken after it. The
    // later check then demands exactly one more, for refused requests as well as accepted ones.
    const int invalidations = host.cursorInvalidations.load();

    LogCapture console;
    ASSERT_TRUE(session.deliver(QByteArray::fromHex("00 000000") + QByteArray::fromHex(c.wire)));
    const std::string out = console.output();
    const std::string err = console.errors();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(session.harness.peer.isConnected());
    EXPECT_EQ(host.cursorInvalidations.load(), invalidations + 1);

    // The update's pixels are in the format the session settled on.
    const QByteArray expected =
        QByteArray::fromHex(c.outcome == Outcome::Accepted ? c.pixels : kPreviousPixels);
    // Rect runs top, left, bottom, right, so {0, 0, 1, 2} is one row of two pixels, the whole
    // picture.
    ASSERT_TRUE(session.deliver(ClientWire(c.productProtocol).updateRequest(false, {0, 0, 1, 2})));
    ASSERT_EQ(session.nextUpdateRect(), (Rect{0, 0, 1, 2}));
    // Reads exactly as many bytes as the two expected pixels take, for example 4 for a 16-bit
    // format and 2 for an 8-bit one. A wrong pixel size therefore shows up as wrong bytes.
    EXPECT_EQ(session.harness.receive(int(expected.size())).toHex(' '), expected.toHex(' '));
}

// Red has maximum 31 at shift 11, so pure red is 0xf800, and blue sits at shift 0 as 0x001f.
// Big-endian order puts those bytes on the wire as written.
const char kRgb565BigWire[] = "10 10 01 01 001f 003f 001f 0b 05 00 000000";
// Red is at shift 16 in a little-endian 32-bit pixel, so pure red, 0x00ff0000, is sent as 00 00 ff
// 00.
const char kFrameWire[] = "20 18 00 01 00ff 00ff 00ff 10 08 00 000000";
const char kAccepted[] = "    pixel format accepted!\n";
const char kUnsupported[] = "    unsupported format\n";
// The red field's shift puts it past the 32 bits of the pixel.
const char kShiftPastThePixelWire[] = "20 18 00 01 00ff 00ff 00ff 1c 08 00 000000";

// The expected pixels follow from maximum and shift: in 332 red is 7 << 5 = e0, in 555 it is 31 <<
// 10 = 7c00, and in 222 it is 3 << 4 = 30. Little-endian requests swap the bytes, hence 007c.
// Refusals turn on single fields: shift 28 plus 8 bits passes 32, shift 6 plus 3 bits passes 8,
// and the maximum 1e is not a run of ones. The same unusable request is accepted when a forced
// format replaces it.
const FormatCase kFormatCases[] = {
    {"FrameFormat", kFrameWire, Outcome::Accepted, "0000ff00 ff000000",
     "    pixel format accepted, no conversion needed!\n"},
    {"Rgb565BigEndian", kRgb565BigWire, Outcome::Accepted, "f800 001f", kAccepted},
    {"MaximaStayBigEndianOnALittleEndianLink", kRgb565BigWire, Outcome::Accepted, "f800 001f",
     kAccepted, ForceFormat::None, false, true},
    {"Packed24", "18 18 00 01 00ff 00ff 00ff 10 08 00 000000", Outcome::Accepted, "0000ff ff0000",
     kAccepted},
    {"EightBitsAs332", "08 08 00 01 0007 0007 0003 05 02 00 000000", Outcome::Accepted, "e0 03",
     kAccepted},
    // The levels of pure red and pure blue.
    {"GreyInTheRedField", "08 08 00 01 00ff 0000 0000 00 00 00 000000", Outcome::Accepted, "4c 1c",
     "    grayscale mode detected, red channel only\n"
     "    enabling grayscale capture optimizations\n"},
    {"NineBitsInEight", "08 08 00 01 0007 0007 0007 06 03 00 000000", Outcome::Kept, "",
     "    invalid 8-bit color depth configuration (total bits: 9)\n"},
    {"NoBitsInEight", "08 08 00 01 0000 0000 0000 00 00 00 000000", Outcome::Kept, "",
     "    invalid 8-bit color depth configuration (total bits: 0)\n"},
    {"Palette", "08 08 00 00 0007 0007 0003 05 02 00 000000", Outcome::Kept, "",
     "    palette-based (indexed color) formats not supported\n"},
    {"TwelveBits", "0c 0c 00 01 000f 000f 000f 08 04 00 000000", Outcome::Kept, "",
     kUnsupported},
    {"ForcedRgb555ReplacesThirtyTwoBitsKeepingTheByteOrder",
     "20 18 01 01 00ff 00ff 00ff 10 08 00 000000", Outcome::Accepted, "7c00 001f",
     "    overriding to 15-bit color in 16bpp (-Q flag)\n", ForceFormat::Rgb555},
    {"ForcedRgb555KeepsASixteenBitRequest", kRgb565BigWire, Outcome::Accepted, "f800 001f",
     kAccepted, ForceFormat::Rgb555},
    {"ForcedRgb222", kFrameWire, Outcome::Accepted, "30 03",
     "    overriding to 8bpp (-Q ! flag)\n", ForceFormat::Rgb222},
    {"ForcedRgb222Dithered", "10 10 00 01 001f 003f 001f 0b 05 00 000000", Outcome::Accepted,
     "30 03", "    overriding to 8bpp with Bayer dithering (-Q @ flag)\n", ForceFormat::Rgb222,
     true},
    {"ForcedFormatStandsInForAnUnusableRequest", kShiftPastThePixelWire, Outcome::Accepted,
     "007c 1f00", kAccepted, ForceFormat::Rgb555},
    {"ShiftPastThePixel", kShiftPastThePixelWire, Outcome::Kept, "", kUnsupported},
    {"EightBitShiftPastThePixel", "08 08 00 01 0007 0007 0003 06 03 00 000000", Outcome::Kept, "",
     kUnsupported},
    {"MaximumNotAllOnes", "10 10 00 01 001e 003f 001f 0b 05 00 000000", Outcome::Kept, "",
     kUnsupported},
    {"NoColourInSixteenBits", "10 10 00 01 0000 0000 0000 00 00 00 000000", Outcome::Kept, "",
     kUnsupported},
};

INSTANTIATE_TEST_SUITE_P(Requests, SetPixelFormatRequest, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             // GoogleTest builds the test's name from this, so case names must be
                             // unique and hold only letters, digits and underscores.
                             return info.param.name;
                         });

TEST(SetPixelFormat, RequestIsDescribedBeforeTheVerdict)
{
    RunningSession session;
    LogCapture console;
    ASSERT_TRUE(session.deliver(QByteArray::fromHex("00 000000")
                                + QByteArray::fromHex(kRgb565BigWire)));
    // Every line is compared in order, so the description must come before the verdict. The shifts
    // 0b 05 00 on the wire are printed in decimal as 11, 5 and 0.
    EXPECT_EQ(console.output(),
              "client requested format:\n"
              "    16 bpp, depth=16, big-endian, trueColor=1\n"
              "    rgb max: (31,63,31)\n"
              "    rgb shift: (11,5,0)\n"
              "    pixel format accepted!\n");
}

TEST(SetPixelFormat, UnusableFormatLeavesTheSessionServingInItsFormat)
{
    constexpr Rect kCorner{0, 0, 16, 16};
    SessionHarness harness(false);
    harness.pump.setCapture(std::make_unique<ScriptedCapture>());
    harness.start();
    harness.greet();
    const ClientWire wire(false);
    // The three messages go out in one piece. The session must consume all 20 bytes of the refused
    // request, or it would misread the encodings and the update request behind it.
    harness.send(QByteArray::fromHex("00 000000") + QByteArray::fromHex(kShiftPastThePixelWire)
                 + wire.setEncodings({0}) + wire.updateRequest(false, kCorner));

    // ClientWire reads Raw at 4 bytes a pixel: the update is in the frame format.
    const auto update = wire.readUpdate(harness);
    ASSERT_TRUE(update);
    ASSERT_EQ(update->size(), 1u);
    EXPECT_EQ(update->front().rect, kCorner);
    // A timeout of 0 only asks whether the session has ended; it must still be running after the
    // refusal.
    EXPECT_FALSE(harness.waitFinished(0));
}

} // namespace
} // namespace Vonari
