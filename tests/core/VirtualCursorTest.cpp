/*
 * Checks the crosshair in two steps: the geometry worked out from box size, border and scale, and
 * the pixels drawn from it. The drawing cases turn the canvas into rows of letters, so a failure
 * prints as a picture. The scaling case looks at the numbers alone.
 */
#include "core/VirtualCursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The crosshair drawn onto a transparent canvas and read back as a picture: "W" for the edge
// colour, "B" for the inside colour, "." for a pixel left transparent.

namespace Vonari {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
// Opaque black has its alpha bits set, so it differs from the 0 of an untouched pixel.
constexpr uint32_t kBlack = 0xFF000000;

struct CrosshairCase
{
    const char* name;
    int32_t boxSize;
    int32_t border;
    double scale;
    int32_t centre;
    std::vector<std::string> picture;
};

// The canvas is square and starts as all zeros, so whatever the drawing leaves alone reads back as
// transparent.
std::vector<std::string> drawn(const CrosshairGeometry& geometry)
{
    const size_t side = size_t(geometry.canvas);
    std::vector<uint32_t> pixels(side * side, 0);
    drawVirtualCursor(pixels.data(), geometry, kWhite, kBlack);
    std::vector<std::string> picture(side, std::string(side, '?'));
    for (size_t y = 0; y < side; ++y) {
        for (size_t x = 0; x < side; ++x) {
            const uint32_t pixel = pixels[y * side + x];
            // Any other colour becomes "?", which no expected picture contains, so a blended or
            // wrong pixel fails the comparison.
            picture[y][x] = pixel == 0 ? '.' : pixel == kWhite ? 'W' : pixel == kBlack ? 'B' : '?';
        }
    }
    return picture;
}

// These strings are built at start-up in order of definition, so they must stay above kCrosshairs,
// which copies them. Each is 23 wide: box 21 plus 2.
const std::string kArm = "..........WBW..........";
const std::string kArmEnd = "..........WWW..........";
const std::string kBarEdge = ".WWWWWWWWWWBWWWWWWWWWW.";
const std::string kEmpty(23, '.');

// An even box has no middle pixel. At scale 2 the box is 6, the canvas 8 and the centre 4; the
// plus covers 1 to 7, so only the top row and left column stay blank.
const CrosshairCase kCrosshairs[] = {
    {"the option's defaults: a white square with a black centre", 3, 1, 1.0, 2,
     {".....", //
      ".WWW.", //
      ".WBW.", //
      ".WWW.", //
      "....."}},
    {"the defaults at scale 2: box 6, bars 5 thick", 3, 1, 2.0, 4,
     {"........", //
      "..WWWWW.", //
      ".WWBBBWW", //
      ".WBBBBBW", //
      ".WBBBBBW", //
      ".WBBBBBW", //
      ".WWBBBWW", //
      "..WWWWW."}},
    {"box 21: arms of 10, a black middle line, white where the bars cross", 21, 1, 1.0, 11,
     {kEmpty,
      kArmEnd,
      kArm, kArm, kArm, kArm, kArm, kArm, kArm, kArm,
      kBarEdge,
      ".WBBBBBBBBBBBBBBBBBBBW.",
      kBarEdge,
      kArm, kArm, kArm, kArm, kArm, kArm, kArm, kArm,
      kArmEnd,
      kEmpty}},
};

TEST(VirtualCursor, DrawsAPlusWithAWhiteOutlineAroundItsCentre)
{
    for (const CrosshairCase& c : kCrosshairs) {
        SCOPED_TRACE(c.name);
        const CrosshairGeometry geometry = CrosshairGeometry::at(c.boxSize, c.border, c.scale);
        EXPECT_EQ(geometry.centre, c.centre);
        EXPECT_EQ(drawn(geometry), c.picture);
    }
}

TEST(VirtualCursor, ScalesTheBoxAndBorderDownToWholePixels)
{
    // 21 x 1.5 = 31.5 and 1 x 1.5 = 1.5 are cut to 31 and 1.
    const CrosshairGeometry geometry = CrosshairGeometry::at(21, 1, 1.5);
    // Box 31 plus 2 gives 33, with its middle at 16. A reach of 15 covers pixels 1 to 31 and
    // leaves one blank pixel on each side.
    EXPECT_EQ(geometry.canvas, 33);
    EXPECT_EQ(geometry.centre, 16);
    EXPECT_EQ(geometry.reach, 15);
    EXPECT_EQ(geometry.thickness, 1);
    // A border that scales below one pixel still draws one.
    EXPECT_EQ(CrosshairGeometry::at(21, 1, 0.5).thickness, 1);
}

} // namespace
} // namespace Vonari
