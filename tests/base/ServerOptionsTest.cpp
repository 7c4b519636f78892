/*
 * Fixes the values a default-constructed ServerOptions starts with, and checks that what is
 * written through mutableOptions() is read through options(). Integer options go through a table
 * of member pointers, while the flag, the enums and the color matrix are compared singly. The
 * second test changes state shared by the whole process and puts it back.
 */
#include "base/ServerOptions.h"

#include <gtest/gtest.h>

namespace Vonari {
namespace {

struct IntStartValue
{
    const char* name;
    // Names an option without an object; start.*value.field groups as start.*(value.field).
    int32_t ServerOptions::*field;
    int32_t expected;
};

// The start values that readers fall back on when an option is absent or its value rejected.
constexpr IntStartValue kIntStartValues[] = {
    {"nightPercent", &ServerOptions::nightPercent, 50},
    {"videoCeilingHz", &ServerOptions::videoCeilingHz, 90},
    {"videoBitrate", &ServerOptions::videoBitrate, 6'000'000},
    {"virtualCursorSize", &ServerOptions::virtualCursorSize, 21},
    {"virtualCursorBorder", &ServerOptions::virtualCursorBorder, 1},
    {"fineScrollVertical", &ServerOptions::fineScrollVertical, 30},
    {"fineScrollHorizontal", &ServerOptions::fineScrollHorizontal, 30},
    {"wheelLinesVertical", &ServerOptions::wheelLinesVertical, 3},
    {"wheelLinesHorizontal", &ServerOptions::wheelLinesHorizontal, 3},
    {"jpegQuality", &ServerOptions::jpegQuality, 0},
    {"chromaThreshold", &ServerOptions::chromaThreshold, 0},
    {"resizeWidth", &ServerOptions::resizeWidth, 0},
    {"resizeHeight", &ServerOptions::resizeHeight, 0},
    {"testPatternWidth", &ServerOptions::testPatternWidth, 800},
    {"testPatternHeight", &ServerOptions::testPatternHeight, 600},
};

TEST(ServerOptions, StartValuesBeforeTheCommandLineIsApplied)
{
    // A local object, so writes to the shared options cannot disturb these checks.
    const ServerOptions start;
    for (const IntStartValue& value : kIntStartValues)
        EXPECT_EQ(start.*value.field, value.expected) << value.name;

    EXPECT_TRUE(start.hardwareDirtyRects);
    EXPECT_EQ(start.keyMapMode, KeyMapMode::NoRemap);
    EXPECT_EQ(start.forceFormat, ForceFormat::None);
    EXPECT_EQ(start.captureBackend, CaptureBackend::Auto);
    const ColorMatrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    EXPECT_EQ(start.colorMatrix, identity);
}

TEST(ServerOptions, ReadersSeeWhatTheWriterStored)
{
    // A copy by value. The checks below are EXPECT, not ASSERT, so a failure still reaches the
    // line that restores the options.
    const ServerOptions saved = options();
    mutableOptions().resizeWidth = 1600;
    mutableOptions().resizeHeight = 900;
    EXPECT_EQ(options().resizeWidth, 1600);
    EXPECT_EQ(options().resizeHeight, 900);

    mutableOptions() = saved;
}

} // namespace
} // namespace Vonari
