/*
 * Drives a greeted session with encoding lists and checks what it makes of them: the report on
 * standard output, the flags kept by the protocol object, the JPEG quality, the cursor redraw and
 * the bytes written back. A test calls greetSession once and then deliver for each list; deliver
 * returns only after the session has finished its rounds, so the state read afterwards belongs to
 * that list. The quality test also feeds the same list straight to a ClientEncodings, because the
 * session's own encoders are not reached from here.
 */
#include "support/DiscardingBuffer.h"
#include "support/LogCapture.h"
#include "support/RecordingSessionHost.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"

#include "core/ClientEncodings.h"
#include "encoders/EncoderSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vonari {
namespace {

// Builds the message as type byte 2, a padding byte, a big-endian 16-bit count and each encoding
// as four big-endian bytes. Negative encodings go out in two's complement: -239 becomes ff ff ff
// 11.
QByteArray setEncodings(const std::vector<int32_t>& encodings)
{
    QByteArray message = QByteArray::fromHex("02 00");
    message.append(char(encodings.size() >> 8)).append(char(encodings.size()));
    for (const int32_t encoding : encodings)
        for (int shift = 24; shift >= 0; shift -= 8)
            message.append(char(uint32_t(encoding) >> shift));
    return message;
}

// Starts the harness's session and takes it through the handshake, to where it waits for the
// client's setup and has said so.
void greetSession(SessionHarness& harness)
{
    // The session must run before it can be greeted, and the wait for its rounds keeps the
    // handshake's output out of a capture that deliver opens later.
    harness.start();
    harness.greet();
    EXPECT_TRUE(waitSessionRounds(*harness.protocol));
}

// Sends the message to a greeted session and returns what it wrote on standard output once it
// has acted on it.
std::string deliver(SessionHarness& harness, const QByteArray& message)
{
    // The capture has to be open before the message is sent, or lines printed by the session's
    // thread could be missed.
    LogCapture console;
    harness.send(message);
    EXPECT_TRUE(waitSessionRounds(*harness.protocol));
    return console.output();
}

TEST(SetEncodings, JpegAliasBecomesJpegAndDuplicatesStayInTheList)
{
    SessionHarness harness(false);
    greetSession(harness);
    RfbProtocol& protocol = *harness.protocol;
    EXPECT_NE(deliver(harness, setEncodings({24})).find("client encodings: 21 \n"),
              std::string::npos);
    EXPECT_TRUE(protocol.hasEncoding(21));
    EXPECT_FALSE(protocol.hasEncoding(24));

    // The 24 is rewritten to 21 and stands beside the 21 already listed, so the report shows 21
    // twice and keeps the client's order.
    EXPECT_NE(deliver(harness, setEncodings({24, 21, 0})).find("client encodings: 21 21 0 \n"),
              std::string::npos);
    EXPECT_TRUE(protocol.hasEncoding(0));
    EXPECT_FALSE(protocol.hasEncoding(24));
}

struct FlagCase
{
    std::vector<int32_t> encodings;
    bool namedTiles;
    bool copyRect;
    bool updateMarks;
    bool cursorShapes;
};

// Each offer the session takes up it reports from the part that holds it, so the report says
// what the composer and the marks were left with.
TEST(SetEncodings, FlagsFollowEachListAfresh)
{
    // One session takes the lists in this order, so a flag left over from one shows up in the
    // next: after {1}, the list {23} must report no copying, and the closing empty list must turn
    // everything off.
    const FlagCase cases[] = {
        {{1}, false, true, false, false},
        {{23}, true, false, false, false},
        {{-350}, false, false, true, false},
        {{-239}, false, false, false, true},
        {{-314}, false, false, false, true},
        {{0, 23, 1, -350, -314}, true, true, true, true},
        {{}, false, false, false, false},
    };
    SessionHarness harness(false);
    greetSession(harness);
    RfbProtocol& protocol = *harness.protocol;
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.encodings));
        const std::string out = deliver(harness, setEncodings(c.encodings));
        const auto reports = [&out](const char* line) {
            return out.find(line) != std::string::npos;
        };
        // Comparing for equality checks both ways: the line must appear when the flag is expected
        // and must be absent when it is not.
        EXPECT_EQ(reports("    client holds named tiles (23)\n"), c.namedTiles) << out;
        EXPECT_EQ(reports("    client can copy within its own screen (1)\n"), c.copyRect) << out;
        EXPECT_EQ(reports("    client reads the update mark (-350)\n"), c.updateMarks) << out;
        EXPECT_EQ(protocol.takesCursorShapes(), c.cursorShapes);
    }
}

TEST(SetEncodings, ReportNamesTheListThePreferredEncodingAndResolutionSupport)
{
    SessionHarness harness(false);
    greetSession(harness);
    const std::string out = deliver(harness, setEncodings({-223, 4, 0, -222}));
    // The whole output is compared, so an extra line fails too. The preferred encoding is 4
    // although -223 comes first in the list, so the negative entries here do not count as a
    // preference.
    EXPECT_EQ(out, "client encodings: -223 4 0 -222 \n"
                   "    preferred encoding: 4 (CoRRE)\n"
                   "    client supports DesktopSize (-223)\n"
                   "    client supports DesktopConfiguration (-222)\n");
}

struct QualityCase
{
    int32_t forced; // -j
    std::vector<int32_t> encodings;
    int32_t quality;
    const char* line;
};

TEST(SetEncodings, JpegQualityComesFromTheLevelUnlessForced)
{
    // The level is the encoding plus 32, and the expected qualities fit 25 + 8 * level: -23 is
    // level 9 and gives 97, -32 is level 0 and gives 25. With -27 and -30 the later entry wins,
    // level 2 and 41. A forced value beats a listed level and is reported even for an empty list.
    const QualityCase cases[] = {
        {0, {21, -23}, 97, "    jpg quality: 97% (level 9)\n"},
        {0, {-32, 21}, 25, "    jpg quality: 25% (level 0)\n"},
        {0, {-27, -30}, 41, "    jpg quality: 41% (level 2)\n"},
        {0, {21}, EncoderSet::kDefaultJpegQuality, ""},
        {80, {21, -23}, 80, "    jpg quality: 80% (forced via -j flag)\n"},
        {80, {}, 80, "    jpg quality: 80% (forced via -j flag)\n"},
    };
    for (const QualityCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.encodings));
        SessionHarness harness(SessionSettings{.encodings = {.jpegQuality = c.forced}}, false);
        greetSession(harness);
        const std::string out = deliver(harness, setEncodings(c.encodings));
        EXPECT_NE(out.find(c.line), std::string::npos) << out;

        // The quality the session's encoders take, as its encodings piece sets it.
        DiscardingBuffer discarded;
        ClientEncodings encodings(&discarded, {.jpegQuality = c.forced}, Clock::steady());
        const EncoderSet& encoders = *encodings.encoders();
        // Before a list arrives the setting is already the forced value or the default, so the
        // check after setEncodings shows what the list itself changed.
        EXPECT_EQ(encoders.jpegQualitySetting(),
                  c.forced > 0 ? c.forced : EncoderSet::kDefaultJpegQuality);
        LogCapture console;
        encodings.setEncodings(c.encodings);
        EXPECT_EQ(encoders.jpegQualitySetting(), c.quality);
        // Searching for an empty line succeeds whatever the output holds, so a case that expects
        // no quality report needs this separate check.
        if (*c.line == '\0') {
            EXPECT_EQ(out.find("jpg quality"), std::string::npos) << out;
        }
    }
}

TEST(SetEncodings, MakesTheServerRedrawItsCursor)
{
    // The host is declared before the harness that holds its address, so it is destroyed after it.
    RecordingSessionHost host;
    SessionHarness harness(false, &host);
    greetSession(harness);
    deliver(harness, setEncodings({0}));
    EXPECT_EQ(host.cursorInvalidations.load(), 1);
}

TEST(SetEncodings, PlainClientListingTileLanesIsOfferedNothing)
{
    SessionHarness harness(false);
    greetSession(harness);
    deliver(harness, setEncodings({29, 0}));
    // The list has been acted on by the time deliver returns, so an offer made in answer to it
    // would already be among the written bytes.
    EXPECT_TRUE(harness.peer.takeWritten().isEmpty());
}

} // namespace
} // namespace Vonari
