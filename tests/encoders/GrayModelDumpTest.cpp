/*
 * Runs GrayEncoder over one set of two tiles and checks the pictures that dumpModel leaves in the
 * folder named by VO_STAGE_DIR. A dump before any tile is encoded must write nothing. After
 * encodeTileSet, a second dump must give two files, one with the levels and one with the flags
 * that tell which levels are known, and both are parsed and compared byte for byte.
 */
#include "support/DiagnosticsEnvironment.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "base/Clock.h"
#include "encoders/GrayEncoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// The model's two images, dumped for the stage "2model".
TEST(GrayModelDump, ShowsTheKnownLevelsAndWhereTheyAreKnown)
{
    DiagnosticsFolder folder;
    DiagnosticsEnvironment environment({{"VO_STAGE_DIR", folder.path()}});
    RecordingBuffer buffer;
    GrayEncoder encoder(&buffer, kGrey8, nullptr, 75, EncoderSettings{}, Clock::steady());

    encoder.dumpModel(environment.diagnostics(), "2model", 16);
    EXPECT_TRUE(folder.names().empty()) << "no model before the first tile set";

    // A photograph on the left tile goes out as a JPEG, which the model does not know; the
    // flat level 200 on the right is known.
    Image frame = flatFrame(512, 256, 0xC8C8C8);
    const Image photo = photoFrame(256, 256);
    frame.copyRect(&photo, 0, 0, {0, 0, 256, 256});
    std::vector<Encoder::TilePayload> payloads;
    // The rectangles run top, left, bottom, right, so {0, 256, 256, 512} is the right half of the
    // frame.
    ASSERT_TRUE(encoder.encodeTileSet({{0, 0, 256, 256}, {0, 256, 256, 512}}, &frame, payloads));
    ASSERT_EQ(payloads.size(), 2u);
    ASSERT_EQ(payloads[0].encoding, 28);
    encoder.dumpModel(environment.diagnostics(), "2model", 24);

    // The frame number is padded to six digits, 24 becoming 000024.
    EXPECT_EQ(folder.names(),
              (std::set<std::string>{"000024-2model.gray", "000024-2model-known.gray"}));
    std::vector<uint8_t> levels;
    std::vector<uint8_t> known;
    // Each row is 256 unknown pixels, level 0 and flag 0, then 256 known ones at 200, which is
    // 0xC8, with flag 255.
    for (int32_t row = 0; row < 256; ++row) {
        levels.insert(levels.end(), 256, 0);
        levels.insert(levels.end(), 256, 200);
        known.insert(known.end(), 256, 0);
        known.insert(known.end(), 256, 255);
    }
    for (const auto& [name, wanted] : {std::pair{"000024-2model.gray", levels},
                                       std::pair{"000024-2model-known.gray", known}}) {
        SCOPED_TRACE(name);
        const std::optional<GrayFile> file = GrayFile::parse(folder.read(name));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->rowBytes, 512u);
        EXPECT_EQ(file->rowCount, 256u);
        EXPECT_TRUE(file->rows == wanted);
    }
}

} // namespace
} // namespace Vonari
