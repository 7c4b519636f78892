/*
 * Checks how ServerSettings::from spreads one flat ServerOptions over the nested settings of the
 * server and its sessions. The single test fills the options, converts them once and reads the
 * result group by group: display, virtual cursor and output size first, then the session with its
 * encodings, input and cursor shapes. Flags expected to be false sit beside flags set to true, so
 * a value that spills into a neighbour shows.
 */
#include "base/ServerOptions.h"
#include "core/ForcedFormat.h"
#include "core/ServerSettings.h"

#include <gtest/gtest.h>

namespace Vonari {
namespace {

// Each option the server and its sessions read lands in its own field: the values differ from
// each other and from the defaults, so that a field filled from the wrong option shows.
TEST(ServerSettings, TakesEachOptionIntoItsOwnField)
{
    ServerOptions options;
    options.displayHelper = true;
    options.virtualCursor = true;
    options.virtualCursorSize = 17;
    options.virtualCursorBorder = 2;
    options.productProtocol = true;
    options.clipboardSync = true;
    options.videoCeilingHz = 75;
    options.forceFormat = ForceFormat::Rgb222;
    options.forceFormatDither = true;
    options.jpegQuality = 81;
    options.trellJpg = true;
    options.nightMode = true;
    options.keyMapMode = KeyMapMode::CtrlToMetaClick;
    options.fineScroll = true;
    options.fineScrollVertical = 11;
    options.fineScrollHorizontal = 12;
    options.wheelLinesVertical = 5;
    options.wheelLinesHorizontal = 6;
    // Only the horizontal direction is reversed, so the two direction checks below expect
    // different values and would catch swapped axes.
    options.reverseScrollHorizontal = true;
    options.resizeWidth = 1584;
    options.resizeHeight = 1184;
    options.richCursorLegacy = true;

    const ServerSettings settings = ServerSettings::from(options);
    EXPECT_TRUE(settings.display.helper);
    EXPECT_FALSE(settings.display.standalone);
    EXPECT_TRUE(settings.virtualCursor.enabled);
    EXPECT_EQ(settings.virtualCursor.size, 17);
    EXPECT_EQ(settings.virtualCursor.border, 2);
    // Two options meet in one CaptureSize, width first.
    EXPECT_EQ(settings.outputSize, (CaptureSize{1584, 1184}));

    const SessionSettings& session = settings.session;
    EXPECT_TRUE(session.productProtocol);
    EXPECT_TRUE(session.clipboardSync);
    EXPECT_FALSE(session.cursorPipeline);
    EXPECT_EQ(session.videoCeilingHz, 75);
    EXPECT_EQ(session.encodings.forcedFormat, forcedFormat(ForceFormat::Rgb222, true));
    EXPECT_EQ(session.encodings.jpegQuality, 81);
    // Encoders and colour effects are compared with what their own from() makes of the same
    // options: this proves the groups are passed on, not what each one holds.
    EXPECT_EQ(session.encodings.encoders, EncoderSettings::from(options));
    EXPECT_EQ(session.colorEffects, ColorEffectSettings::from(options));

    const InputSettings& input = session.input;
    EXPECT_EQ(input.keyMapMode, KeyMapMode::CtrlToMetaClick);
    EXPECT_FALSE(input.ignoreMiddleButton);
    EXPECT_TRUE(input.fineScroll);
    EXPECT_EQ(input.fineScrollVertical, 11);
    EXPECT_EQ(input.fineScrollHorizontal, 12);
    EXPECT_EQ(input.wheelLinesVertical, 5);
    EXPECT_EQ(input.wheelLinesHorizontal, 6);
    EXPECT_FALSE(input.reverseScrollVertical);
    EXPECT_TRUE(input.reverseScrollHorizontal);

    EXPECT_TRUE(session.cursorShapes.richCursorOnly);
    // No option set above has this name; the value follows from productProtocol.
    EXPECT_TRUE(session.cursorShapes.bgraAlpha) << "the product's protocol sends B, G, R, A";
    EXPECT_FALSE(session.cursorShapes.rescaleToOutput);
}

} // namespace
} // namespace Vonari
