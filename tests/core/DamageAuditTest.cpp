/*
 * Tests the audit that keeps a copy of the picture a client should hold and logs areas where the
 * session's frame differs without having been sent, deferred or copied. Some tests call
 * auditDamage by hand through AuditedSession: show() sets the frame, update() states what went
 * out, and the copy carries over to the next update, so the order of calls decides what is
 * compared. Others run a whole session through DiagnosedSession, whose capture reports damage
 * chosen by the test. Results are read back from files in a DiagnosticsFolder, where the audit's
 * log starts with the line enabled.
 */
#include "support/DamageFeed.h"
#include "support/DiagnosticsEnvironment.h"
#include "support/SyntheticFrames.h"
#include "support/ClientWire.h"
#include "support/RunningSession.h"
#include "support/ScriptedCapture.h"
#include "support/SessionTurns.h"

#include "base/MoveList.h"
#include "core/ClientDamage.h"
#include "core/DamageAudit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kSide = 64;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A session's audit driven by hand: each update shows a frame and says what it sent.
class AuditedSession
{
public:
    explicit AuditedSession(UpdateDiagnostics& sessionDiagnostics)
        : diagnostics(sessionDiagnostics)
    {
    }

    void show(const Image& picture) { frame.copyFrom(&picture); }

    // Rects are top, left, bottom, right. Areas fed into damage beforehand remain owed during the
    // audit, since only the moves are dropped here.
    void update(const std::vector<Rect>& sent, const std::vector<Rect>& deferred = {},
                const std::vector<Move>& moves = {})
    {
        ++serial;
        // Moves belong to a single update; without this the last call's moves would be counted
        // again.
        damage.dropMoves();
        feedFrame(damage, {}, moves);
        auditDamage(diagnostics, audit, frame, damage, serial, sent, deferred,
                    damage.moves().count);
    }

    UpdateDiagnostics& diagnostics;
    DamageAuditModel audit;
    ClientDamage damage; // what the session still owes
    Image frame;
    uint32_t serial = 0;
};

// The audit on, logging into a folder of its own, for one session.
struct AuditedRun
{
    std::vector<std::string> logLines() const { return linesOf(folder.read("audit.wire")); }

    // Members are built in this order and destroyed in reverse: the environment needs the folder's
    // path, and the session keeps a reference to the environment's diagnostics.
    DiagnosticsFolder folder;
    DiagnosticsEnvironment environment{{"VO_DAMAGE_AUDIT", ""},
                                       {"VO_DAMAGE_AUDIT_LOG", folder.path() + "/audit"}};
    AuditedSession session{environment.diagnostics()};
};

// Update 1 gives the audit its picture and update 2 is the one judged. A line is due only when the
// changed pixel lies outside the sent, deferred and copied areas; unowned counts the leaked areas
// that the session's damage does not cover either.
TEST(DamageAudit, ChecksEachUpdateAgainstWhatChangedSinceTheLast)
{
    const Image before = noiseFrame(kSide, kSide, 1);
    Image after = before;
    // Flipping all bits of one byte guarantees a change whatever the noise held.
    after.data()[after.stride() * 5 + 20 * 4] ^= 0xFF; // pixel (20, 5)
    // Everything but the changed pixel.
    const std::vector<Rect> allButIt = {{0, 0, 5, kSide}, {5, 0, 6, 20}, {5, 21, 6, kSide},
                                        {6, 0, kSide, kSide}};
    // Rects here list top, left, bottom, right, while the log prints left, top, right, bottom: {5,
    // 0, 6, 20} is row 5, columns 0 to 19, and pixel (20, 5) is logged as 20,5,21,6.
    struct Case
    {
        const char* name;
        std::vector<Rect> sent;
        std::vector<Rect> deferred;
        // Destination left, top, right, bottom, then the offset from the source: {16, 0, 32, 16,
        // 16, 0} copies columns 0 to 15 onto 16 to 31.
        std::vector<Move> moves;
        std::vector<Rect> damage; // what the session still owes
        const char* line;         // after "t <ms> ", or none
    };
    // With everything else sent, the leak shrinks to the pixel itself; with nothing sent it is the
    // 16 by 16 block around it, 16,0,32,16. The owed rows 0 to 7, columns 0 to 31 contain the
    // pixel, which takes unowned from 1 to 0. An all-zero move covers nothing.
    const Case cases[] = {
        {"sent", {{0, 16, 16, 32}}, {}, {}, {}, nullptr},
        {"deferred", {}, {{0, 16, 16, 32}}, {}, {}, nullptr},
        {"copied", {}, {}, {Move{16, 0, 32, 16, 16, 0}}, {}, nullptr},
        {"one pixel missed, still owed", allButIt, {}, {}, {{0, 0, 8, 32}},
         "update 2 leaked 1 unowned 0 rects 20,5,21,6"},
        {"one pixel missed and lost", allButIt, {}, {}, {},
         "update 2 leaked 1 unowned 1 rects 20,5,21,6 unowned-rects 20,5,21,6"},
        {"nothing sent", {}, {}, {Move{0, 0, 0, 0, 0, 0}}, {},
         "update 2 leaked 1 unowned 1 rects 16,0,32,16 unowned-rects 16,0,32,16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuditedRun run;
        AuditedSession& s = run.session;
        s.show(before);
        s.update({{0, 0, kSide, kSide}});
        s.show(after);
        // The owed area has to be in place before update(), which feeds no rectangles of its own.
        feedFrame(s.damage, c.damage);
        s.update(c.sent, c.deferred, c.moves);

        const std::vector<std::string> lines = run.logLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "enabled");
        if (c.line == nullptr) {
            EXPECT_EQ(lines.size(), 1u);
            continue;
        }
        ASSERT_EQ(lines.size(), 2u);
        std::smatch fields;
        ASSERT_TRUE(std::regex_match(lines[1], fields, std::regex(R"(t (\d+) (.*))")))
            << lines[1];
        // A count in seconds, or in milliseconds since the machine started, would fall below this
        // bound.
        EXPECT_GT(std::stoll(fields[1]), 1'600'000'000'000LL) << "milliseconds since 1970";
        EXPECT_EQ(fields[2], c.line);
    }
}

// Nothing is declared sent, yet no leak may be logged: without an earlier picture of the same size
// there is nothing to compare with.
TEST(DamageAudit, TheFirstUpdateAndANewSizeOnlyTakeThePicture)
{
    AuditedRun run;
    AuditedSession& session = run.session;
    session.show(noiseFrame(kSide, kSide, 1));
    session.update({});
    session.show(noiseFrame(kSide * 2, kSide, 2));
    session.update({});
    EXPECT_EQ(run.logLines(), std::vector<std::string>{"enabled"});
    // The new picture is the one the next update is checked against.
    session.update({});
    EXPECT_EQ(run.logLines(), std::vector<std::string>{"enabled"});
    const Image& model = session.audit.picture;
    ASSERT_EQ(model.byteCount(), session.frame.byteCount());
    EXPECT_EQ(std::memcmp(model.data(), session.frame.data(), model.byteCount()), 0);
}

// The halves are top and bottom: {0, 0, 32, 64} is rows 0 to 31. A deferred area is no leak in its
// own update, but the picture keeps the old pixels there until they are sent.
TEST(DamageAudit, SentAreasUpdateThePictureButDeferredOnesStayOwed)
{
    AuditedRun run;
    AuditedSession& session = run.session;
    const Image before = flatFrame(kSide, kSide, 0x00102030);
    const Image after = flatFrame(kSide, kSide, 0x00D0C0B0);
    session.show(before);
    session.update({});
    session.show(after);
    session.update({{0, 0, 32, kSide}}, {{32, 0, kSide, kSide}});
    // The deferred half goes out now; the sent half has not changed since.
    session.update({{32, 0, kSide, kSide}});
    EXPECT_EQ(run.logLines(), std::vector<std::string>{"enabled"});
    // The same again, but the deferred half never goes out.
    session.show(before);
    session.update({{0, 0, 32, kSide}}, {{32, 0, kSide, kSide}});
    // Update 5 sends nothing, so the bottom half is still old in the picture and leaks as
    // 0,32,64,64.
    session.update({});
    const std::vector<std::string> lines = run.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(" update 5 leaked 1 unowned 1 rects 0,32,64,64 "), std::string::npos)
        << lines[1];
}

// Copies rows [from, from + count) to [to, to + count) of the image one at a time, in the given
// order: top first or bottom first.
void copyRows(Image& image, int32_t from, int32_t to, int32_t count, bool topFirst)
{
    for (int32_t i = 0; i < count; ++i) {
        // Where the ranges overlap, the order decides which rows are overwritten before they are
        // read. Copying 32 rows from 0 to 16 top first changes row 16 before it is read for row
        // 32, so row 32 ends up with row 0.
        const int32_t row = topFirst ? i : count - 1 - i;
        std::memcpy(image.data() + image.stride() * size_t(to + row),
                    image.data() + image.stride() * size_t(from + row), image.stride());
    }
}

// The audit must replay the move as if the source were read in full first. The frame is built with
// either row order; the wrong one smears it, and the picture then disagrees with the frame.
TEST(DamageAudit, AMoveOverlappingItsSourceIsReplayedInTheOrderThatKeepsItsRows)
{
    struct Case
    {
        const char* name;
        int32_t from; // rows of the 32-row source
        int32_t to;
        bool topFirst;
        bool reported;
    };
    // A scroll by 16 rows; the rows it uncovers are repainted and sent.
    const Case cases[] = {
        {"down, bottom row first", 0, 16, false, false},
        {"down, top row first", 0, 16, true, true},
        {"up, top row first", 16, 0, true, false},
        {"up, bottom row first", 16, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuditedRun run;
        AuditedSession& s = run.session;
        const Image before = noiseFrame(kSide, kSide, 3);
        Image after = before;
        copyRows(after, c.from, c.to, 32, c.topFirst);
        // Moving down from 0 to 16 uncovers rows 0 to 15; moving up from 16 to 0 uncovers rows 32
        // to 47.
        const Rect uncovered = c.to > c.from ? Rect{0, 0, 16, kSide} : Rect{32, 0, 48, kSide};
        const Image paint = flatFrame(kSide, 16, 0x00445566);
        after.copyRect(&paint, 0, 0, uncovered);

        s.show(before);
        s.update({});
        s.show(after);
        // The move's destination counts as covered in this update, so even a smeared frame is
        // logged no earlier than the next one.
        s.update({uncovered}, {}, {Move{0, c.to, kSide, c.to + 32, 0, c.to - c.from}});
        s.update({});

        const std::vector<std::string> lines = run.logLines();
        ASSERT_FALSE(lines.empty());
        if (!c.reported) {
            EXPECT_EQ(lines.size(), 1u) << lines.back();
            continue;
        }
        // The smeared rows differ from the copy the client made; the next update owns none.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(std::regex_match(lines[1],
                                     std::regex(R"(t \d+ update 3 leaked 1 unowned 1 rects \d.*)")))
            << lines[1];
    }
}

// Naming a log path does not turn the audit on: no picture is taken and no file is created.
TEST(DamageAudit, OffUnlessAskedFor)
{
    DiagnosticsFolder folder;
    DiagnosticsEnvironment environment({{"VO_DAMAGE_AUDIT_LOG", folder.path() + "/audit"}});
    AuditedSession session(environment.diagnostics());
    session.show(noiseFrame(kSide, kSide, 1));
    session.update({});
    session.show(noiseFrame(kSide, kSide, 2));
    session.update({});
    EXPECT_FALSE(session.audit.picture.hasPixels());
    EXPECT_TRUE(folder.names().empty());
}

// Two threads write through one set of diagnostics; a line broken or mixed with another fails the
// full match below.
TEST(DamageAudit, TwoSessionsLogTheirLinesWhole)
{
    AuditedRun run;
    AuditedSession other(run.environment.diagnostics());
    constexpr int kUpdates = 200;
    const Image pictures[2] = {noiseFrame(kSide, kSide, 1), noiseFrame(kSide, kSide, 2)};
    const auto audit = [&](AuditedSession& s) {
        // Nothing is ever sent, so every update after the first leaks the whole frame.
        for (int i = 0; i <= kUpdates; ++i) {
            // The first pass sets the picture; after that the frame stays the same but is never
            // sent, so the picture stays old and each of the 200 updates leaks.
            s.show(pictures[i == 0 ? 0 : 1]);
            s.update({});
        }
    };
    std::thread first(audit, std::ref(run.session));
    std::thread second(audit, std::ref(other));
    first.join();
    second.join();

    const std::vector<std::string> lines = run.logLines();
    // One opening line for both sessions plus 200 leaks from each: 401.
    ASSERT_EQ(lines.size(), size_t(1 + 2 * kUpdates));
    EXPECT_EQ(lines[0], "enabled");
    const std::regex whole(R"(t \d+ update \d+ leaked 1 unowned 1 rects 0,0,64,64 )"
                           R"(unowned-rects 0,0,64,64)");
    for (size_t i = 1; i < lines.size(); ++i)
        ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

// The update writer's own calls, on a running session of a Raw client.
class DiagnosedSession
{
public:
    // The server hands the session the diagnostics; the screen shows picture.
    DiagnosedSession(DiagnosticsEnvironment& environment, const Image& picture)
        : session({.diagnostics = &environment.diagnostics()}, ScriptedCapture::still(picture))
    {
        frame.copyFrom(&picture);
        EXPECT_TRUE(session.deliver(ClientWire(false).setEncodings({0})));
    }

    // The capture shows frame as it is now and reports only damage, which may miss a change;
    // the session answers the client's request for the whole screen.
    void update(const std::vector<Rect>& damage)
    {
        ScriptedCapture::Turn turn = ScriptedCapture::still(frame);
        for (const Rect& rect : damage)
            turn.damage.add(rect);
        // The idle turn is set before the push, so whatever follows the scripted turn shows the
        // same frame and not an older one.
        session.capture->setIdle(ScriptedCapture::still(frame));
        session.capture->push(std::move(turn));
        EXPECT_TRUE(waitTurnPublished(*session.capture));
        EXPECT_FALSE(session.answer(true, {0, 0, kSide, kSide}).isEmpty());
    }

    Image frame;
    RunningSession session;
};

class UpdateDiagnosticsTest : public testing::Test
{
protected:
    static Image screen() { return noiseFrame(kSide, kSide, 4); }

    DiagnosticsFolder folder;
};

// Sixteen updates give dumps at 8 and 16, and the exact set of names rules out files for the
// updates between.
TEST_F(UpdateDiagnosticsTest, EveryEighthUpdateDumpsItsFrameAndRectangles)
{
    DiagnosticsEnvironment environment({{"VO_STAGE_DIR", folder.path()}});
    DiagnosedSession fixture(environment, screen());
    for (int i = 0; i < 16; ++i)
        fixture.update({{0, 0, 8, 16}, {32, 16, 48, 40}});
    EXPECT_EQ(folder.names(),
              (std::set<std::string>{"000008-1capture.gray", "000008-1sent.rects",
                                     "000016-1capture.gray", "000016-1sent.rects"}));
    // Rows come out as left, top, right, bottom: {32, 16, 48, 40} becomes 16 32 40 48.
    EXPECT_EQ(folder.read("000016-1sent.rects"), "0 0 16 8\n16 32 40 48\n");
    const std::optional<GrayFile> capture = GrayFile::parse(folder.read("000008-1capture.gray"));
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->rowBytes, uint32_t(kSide));
    EXPECT_EQ(capture->rowCount, uint32_t(kSide));
    const uint8_t* corner = fixture.frame.data() + fixture.frame.stride() * 63 + 63 * 4;
    // The weights add up to 256, so shifting by 8 keeps the range: 255 in all three gives 255.
    EXPECT_EQ(capture->rows.back(), (77 * corner[2] + 150 * corner[1] + 29 * corner[0]) >> 8);
}

TEST_F(UpdateDiagnosticsTest, NothingIsWrittenWithTheVariablesUnset)
{
    DiagnosticsEnvironment environment;
    DiagnosedSession fixture(environment, screen());
    for (int i = 0; i < 16; ++i)
        fixture.update({{0, 0, 8, 16}});
    EXPECT_TRUE(folder.names().empty());

    // Nor does the audit keep a picture of the client it is not asked to check.
    AuditedSession session(environment.diagnostics());
    session.show(fixture.frame);
    for (int i = 0; i < 16; ++i)
        session.update({{0, 0, 8, 16}});
    EXPECT_FALSE(session.audit.picture.hasPixels());
}

TEST_F(UpdateDiagnosticsTest, AnUpdateThatMissesAChangeIsLogged)
{
    DiagnosticsEnvironment environment(
        {{"VO_DAMAGE_AUDIT", ""}, {"VO_DAMAGE_AUDIT_LOG", folder.path() + "/audit"}});
    DiagnosedSession fixture(environment, screen());
    fixture.update({{0, 0, kSide, kSide}});
    setFramePixel(fixture.frame, 40, 40, 0x00010203);
    setFramePixel(fixture.frame, 3, 3, 0x00010203);
    // Covers (3, 3) but not (40, 40), whose block 32,32,48,48 leaks in update 2.
    fixture.update({{0, 0, 16, 16}});
    // Sends the missed block, so update 3 finds nothing and the log stays at two lines.
    fixture.update({{32, 32, 48, 48}});
    const std::vector<std::string> lines = linesOf(folder.read("audit.wire"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(t \d+ update 2 leaked 1 unowned 1 rects 32,32,48,48 )"
                             R"(unowned-rects 32,32,48,48)")))
        << lines[1];
}

// Two servers in one process, each with the diagnostics its own program set up: each session
// writes what its own server asked for, where it asked, and nothing the other asked for.
TEST_F(UpdateDiagnosticsTest, EachSessionFollowsTheDiagnosticsItsServerHandsIt)
{
    DiagnosticsFolder otherFolder;
    DiagnosticsEnvironment dumping({{"VO_STAGE_DIR", folder.path()}});
    DiagnosticsEnvironment auditing(
        {{"VO_DAMAGE_AUDIT", ""}, {"VO_DAMAGE_AUDIT_LOG", otherFolder.path() + "/audit"}});
    DiagnosticsEnvironment quiet;
    DiagnosedSession dumped(dumping, screen());
    DiagnosedSession audited(auditing, screen());
    DiagnosedSession plain(quiet, screen());
    for (DiagnosedSession* fixture : {&dumped, &audited, &plain}) {
        for (int i = 0; i < 8; ++i) {
            // Row 40 lies outside the reported rows 0 to 7, so the damage misses each of these
            // edits. Update 1 takes the picture and updates 2 to 8 leak: seven lines after the
            // opening one.
            setFramePixel(fixture->frame, i, 40, 0x00010203 * uint32_t(i + 1));
            fixture->update({{0, 0, 8, 16}});
        }
    }
    EXPECT_EQ(folder.names(),
              (std::set<std::string>{"000008-1capture.gray", "000008-1sent.rects"}));
    EXPECT_EQ(otherFolder.names(), std::set<std::string>{"audit.wire"});
    const std::vector<std::string> lines = linesOf(otherFolder.read("audit.wire"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "enabled");
}

} // namespace
} // namespace Vonari
