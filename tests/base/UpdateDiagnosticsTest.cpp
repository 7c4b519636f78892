/*
 * Drives UpdateDiagnostics through environment variables and checks which serials and stages it
 * wants, the exact bytes of its dump files and the lines of its audit log. Each test gets the
 * object from a DiagnosticsEnvironment, and files are read back from a DiagnosticsFolder. Choosing
 * and writing are separate: stageSerialWanted and stageWanted only answer, while the dump calls
 * also write serials outside the stride. Two tests let two threads write through one object.
 */
#include "support/DiagnosticsEnvironment.h"

#include "base/UpdateDiagnostics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

using Settings = std::vector<std::pair<const char*, std::string>>;

std::vector<uint32_t> serialsWanted(const UpdateDiagnostics& diagnostics, uint32_t last)
{
    std::vector<uint32_t> wanted;
    for (uint32_t serial = 1; serial <= last; ++serial) {
        if (diagnostics.stageSerialWanted(serial))
            wanted.push_back(serial);
    }
    return wanted;
}

TEST(StageDumps, TakeTheSerialsOfTheirRangeAndStride)
{
    {
        DiagnosticsEnvironment environment({{"VO_STAGE_DIR", "/tmp"}});
        const UpdateDiagnostics& diagnostics = environment.diagnostics();
        // With just the folder set, the stride is 8.
        EXPECT_EQ(serialsWanted(diagnostics, 30), (std::vector<uint32_t>{8, 16, 24}));
    }
    {
        DiagnosticsEnvironment environment({{"VO_STAGE_DIR", "/tmp"},
                                            {"VO_STAGE_FROM", "100"},
                                            {"VO_STAGE_TO", "120"},
                                            {"VO_STAGE_STRIDE", "1"}});
        UpdateDiagnostics& diagnostics = environment.diagnostics();
        const std::vector<uint32_t> wanted = serialsWanted(diagnostics, 200);
        // Both ends count: 120 - 100 + 1 = 21.
        ASSERT_EQ(wanted.size(), 21u);
        EXPECT_EQ(wanted.front(), 100u);
        EXPECT_EQ(wanted.back(), 120u);
    }
    // An empty folder name switches the dumps off just as an unset variable does.
    for (const Settings& off : {Settings{}, Settings{{"VO_STAGE_DIR", ""}}}) {
        DiagnosticsEnvironment environment(off);
        UpdateDiagnostics& diagnostics = environment.diagnostics();
        EXPECT_EQ(diagnostics.stageDir(), std::nullopt);
        EXPECT_TRUE(serialsWanted(diagnostics, 64).empty());
        EXPECT_FALSE(diagnostics.stageWanted("1capture"));
    }
}

TEST(StageDumps, OnlyNamesAStageThatOccursInIt)
{
    struct Case
    {
        const char* only;
        bool capture;
        bool model;
        bool sent;
    };
    // The stage name is searched for in the setting's text, not the reverse: "1capture,1sent"
    // contains "1capture", but "capture" does not and so selects none of the three. An empty
    // setting selects them all.
    const Case cases[] = {
        {"", true, true, true},
        {"1sent", false, false, true},
        {"1capture,1sent", true, false, true},
        {"capture", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.only);
        DiagnosticsEnvironment environment({{"VO_STAGE_DIR", "/tmp"}, {"VO_STAGE_ONLY", c.only}});
        UpdateDiagnostics& diagnostics = environment.diagnostics();
        EXPECT_EQ(diagnostics.stageWanted("1capture"), c.capture);
        EXPECT_EQ(diagnostics.stageWanted("2model"), c.model);
        EXPECT_EQ(diagnostics.stageWanted("1sent"), c.sent);
    }
}

TEST(StageDumps, WriteGreyRowsAndRectanglesByteForByte)
{
    DiagnosticsFolder folder;
    DiagnosticsEnvironment environment({{"VO_STAGE_DIR", folder.path()}});
    UpdateDiagnostics& diagnostics = environment.diagnostics();

    // Three rows of 5 bytes, 7 apart.
    std::vector<uint8_t> rows(21);
    // Multiples of 11 up to 220 keep the 21 bytes distinct, so copied padding would show: the
    // first row is 0 to 44, then 55 and 66 are skipped and the second row starts at 77.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i * 11);
    diagnostics.dumpGray("2model", 42, rows.data(), 5, 3, 7);
    const std::string gray = folder.read("000042-2model.gray");
    // Row length 5 and row count 3, each in 32 bits with the low byte first. The explicit length
    // keeps the zero bytes.
    const std::string header("\x05\0\0\0\x03\0\0\0", 8);
    std::string body;
    for (size_t row = 0; row < 3; ++row)
        body.append(reinterpret_cast<const char*>(rows.data()) + row * 7, 5);
    EXPECT_EQ(gray, header + body);

    // Serials are padded to six digits but a seventh is not cut off. Edges are written left, top,
    // right, bottom, so {16, 8, 20, 9} becomes 8 16 9 20.
    diagnostics.dumpSentRects(1234567, {{0, 0, 16, 32}, {16, 8, 20, 9}});
    EXPECT_EQ(folder.read("1234567-1sent.rects"), "0 0 32 16\n8 16 9 20\n");
    EXPECT_EQ(folder.names(),
              (std::set<std::string>{"000042-2model.gray", "1234567-1sent.rects"}));
}

TEST(StageDumps, TurnAFrameIntoOneGreyLevelPerPixel)
{
    DiagnosticsFolder folder;
    DiagnosticsEnvironment environment({{"VO_STAGE_DIR", folder.path()}});
    UpdateDiagnostics& diagnostics = environment.diagnostics();

    constexpr int32_t kWidth = 1584;
    constexpr int32_t kHeight = 1184;
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
    // i * 7 alone would repeat every 256 bytes; i / 4096 shifts the pattern along the frame, which
    // helps to expose pixels taken from a wrong place.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7 + i / 4096);
    diagnostics.dumpGrayFromFrame("1capture", 8, frame.data(), kWidth, kHeight,
                                  size_t(kWidth) * 4, 4);

    const std::string bytes = folder.read("000008-1capture.gray");
    ASSERT_EQ(bytes.size(), 8 + size_t(kWidth) * kHeight);
    const std::optional<GrayFile> file = GrayFile::parse(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->rowBytes, uint32_t(kWidth));
    EXPECT_EQ(file->rowCount, uint32_t(kHeight));
    // Counted, so that a wrong conversion reports one number instead of up to 1,875,456 failures.
    size_t wrong = 0;
    for (size_t pixel = 0; pixel < file->rows.size(); ++pixel) {
        const uint8_t* bgr = frame.data() + pixel * 4;
        // Bytes lie blue, green, red. The first pixel is 0, 7, 14, which gives 77 * 14 + 150 * 7 =
        // 2128, and 2128 >> 8 = 8.
        wrong += file->rows[pixel] != ((77 * bgr[2] + 150 * bgr[1] + 29 * bgr[0]) >> 8);
    }
    EXPECT_EQ(wrong, 0u);
    // White stays white: the weights add up to 256.
    const uint8_t white[3] = {255, 255, 255};
    diagnostics.dumpGrayFromFrame("white", 9, white, 1, 1, 3, 3);
    EXPECT_EQ(folder.read("000009-white.gray"), std::string("\x01\0\0\0\x01\0\0\0\xff", 9));
}

TEST(StageDumps, AFolderThatDoesNotExistGetsNothing)
{
    DiagnosticsFolder folder;
    DiagnosticsEnvironment environment({{"VO_STAGE_DIR", folder.path() + "/missing"}});
    UpdateDiagnostics& diagnostics = environment.diagnostics();
    const uint8_t level = 1;
    diagnostics.dumpGray("2model", 8, &level, 1, 1, 1);
    diagnostics.dumpSentRects(8, {{0, 0, 1, 1}});
    // Both calls have to return normally, and nothing may appear in the parent folder.
    EXPECT_TRUE(folder.names().empty());
}

TEST(AuditLog, OpensOnceForAppendingWithAnEnabledLine)
{
    DiagnosticsFolder folder;
    {
        // The inner scope closes this stream, so its line is in the file before the log opens. The
        // log adds .wire to the configured name, hence audit.wire here.
        std::ofstream earlier(folder.path() + "/audit.wire");
        earlier << "earlier\n";
    }
    DiagnosticsEnvironment environment(
        {{"VO_DAMAGE_AUDIT", ""}, {"VO_DAMAGE_AUDIT_LOG", folder.path() + "/audit"}});
    UpdateDiagnostics& diagnostics = environment.diagnostics();
    EXPECT_TRUE(diagnostics.auditLogReady());
    // Asking again must not add a second "enabled" line.
    EXPECT_TRUE(diagnostics.auditLogReady());
    diagnostics.writeAuditLine("one\n");
    // Read while the environment is still alive, so lines must reach the file without waiting for
    // its end.
    EXPECT_EQ(folder.read("audit.wire"), "earlier\nenabled\none\n");
}

TEST(AuditLog, WithoutANameOrAFileThereIsNone)
{
    DiagnosticsFolder folder;
    for (const Settings& settings :
         {Settings{{"VO_DAMAGE_AUDIT", ""}},
          Settings{{"VO_DAMAGE_AUDIT", ""}, {"VO_DAMAGE_AUDIT_LOG", ""}},
          Settings{{"VO_DAMAGE_AUDIT_LOG", folder.path() + "/missing/audit"}}}) {
        DiagnosticsEnvironment environment(settings);
        UpdateDiagnostics& diagnostics = environment.diagnostics();
        EXPECT_FALSE(diagnostics.auditLogReady());
        // Called in spite of the false above: the line is dropped and no file appears.
        diagnostics.writeAuditLine("lost\n");
    }
    EXPECT_TRUE(folder.names().empty());
}

TEST(AuditLog, LinesOfTwoWritersAtOnceStayWhole)
{
    DiagnosticsFolder folder;
    DiagnosticsEnvironment environment({{"VO_DAMAGE_AUDIT_LOG", folder.path() + "/audit"}});
    UpdateDiagnostics& diagnostics = environment.diagnostics();
    // Opens the log before the threads start, so they compete in writing alone.
    ASSERT_TRUE(diagnostics.auditLogReady());
    constexpr int kLines = 2000;
    const auto write = [&diagnostics](char mark) {
        // Long lines, so that a torn write would show.
        const std::string line = std::string(3000, mark) + "\n";
        for (int i = 0; i < kLines; ++i)
            diagnostics.writeAuditLine(line);
    };
    std::thread first(write, 'a');
    std::thread second(write, 'b');
    first.join();
    second.join();

    std::istringstream log(folder.read("audit.wire"));
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line, "enabled");
    int counts[2] = {0, 0};
    while (std::getline(log, line)) {
        const bool whole = line == std::string(3000, 'a') || line == std::string(3000, 'b');
        // This also guards the index below: past it, line[0] is 'a' or 'b', so counts is used at 0
        // or 1. An empty line fails here too.
        ASSERT_TRUE(whole) << "a line of " << line.size() << " bytes";
        ++counts[line[0] - 'a'];
    }
    EXPECT_EQ(counts[0], kLines);
    EXPECT_EQ(counts[1], kLines);
}

TEST(StageDumps, TwoSessionsDumpingAtOnceWriteWholeFiles)
{
    DiagnosticsFolder folder;
    DiagnosticsEnvironment environment({{"VO_STAGE_DIR", folder.path()}});
    UpdateDiagnostics& diagnostics = environment.diagnostics();
    constexpr uint32_t kSerials = 40;
    const auto dump = [&diagnostics](uint8_t level) {
        const std::vector<uint8_t> rows(64 * 48, level);
        // The stage name follows the level, so the two threads never write the same file name, and
        // 2 * 40 = 80 files are expected. Serials such as 1 to 7 are written although the default
        // stride would not select them.
        for (uint32_t serial = 1; serial <= kSerials; ++serial)
            diagnostics.dumpGray(level == 1 ? "first" : "second", serial, rows.data(), 64, 48, 64);
    };
    std::thread first(dump, uint8_t(1));
    std::thread second(dump, uint8_t(2));
    first.join();
    second.join();

    EXPECT_EQ(folder.names().size(), 2 * kSerials);
    const std::optional<GrayFile> file = GrayFile::parse(folder.read("000040-second.gray"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->rows, std::vector<uint8_t>(64 * 48, 2));
}

} // namespace
} // namespace Vonari
