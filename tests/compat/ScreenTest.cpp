/*
 * Copies the simulated screen into DIB surfaces with BitBlt and StretchBlt and compares every
 * copied pixel or chosen samples. addPainted sets up a display whose pixels encode their own
 * position and display, so a test can work out each expected pixel with painted. The fixture holds
 * the screen's device context, and the tests add displays after it was obtained. Displays add up
 * within a test, so a test that tries several layouts resets them between cases.
 */
#include "support/DibSurface.h"

#include <errhandlingapi.h>
#include <sim/Cursors.h>
#include <sim/Displays.h>
#include <sim/Dxgi.h>
#include <sim/Machine.h>
#include <windows.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The desktop pixel of a display at (x, y), as its test paints it.
uint32_t painted(int seed, LONG x, LONG y)
{
    // Opaque alpha, then seed, y and x in one byte each: painted(2, 3, 5) is 0xFF020503.
    // Coordinates must stay below 256, or they spill into the next byte.
    return 0xFF000000u | uint32_t(seed) << 16 | uint32_t(y) << 8 | uint32_t(x);
}

// A display at (x, 0) of width × height, its desktop painted by painted(seed, ...) and stored
// as its rotation and format store it.
void addPainted(LONG x, LONG width, LONG height, int seed,
                DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY,
                DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM)
{
    sim::Display display;
    display.x = x;
    display.width = DWORD(width);
    display.height = DWORD(height);
    // The display at x = 0 becomes the primary one.
    display.primary = x == 0;
    display.rotation = rotation;
    display.desktopFormat = format;
    sim::addDisplay(display);
    const bool quarter =
        rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
    // A quarter turn swaps the stored sides: a desktop of 12 x 10 is stored in rows of 10 pixels,
    // 12 rows high.
    const LONG storedWidth = quarter ? height : width;
    std::vector<uint8_t> stored(std::size_t(width) * std::size_t(height) * 4);
    for (LONG y = 0; y < height; ++y)
        for (LONG column = 0; column < width; ++column) {
            // (sx, sy) is where the desktop's pixel (column, y) lies in the stored image. For 12 x
            // 10, the desktop's top left pixel is stored at (0, 11) with ROTATE90, (11, 9) with
            // ROTATE180 and (9, 0) with ROTATE270.
            LONG sx = column;
            LONG sy = y;
            if (rotation == DXGI_MODE_ROTATION_ROTATE90) {
                sx = y;
                sy = width - 1 - column;
            } else if (rotation == DXGI_MODE_ROTATION_ROTATE180) {
                sx = width - 1 - column;
                sy = height - 1 - y;
            } else if (rotation == DXGI_MODE_ROTATION_ROTATE270) {
                sx = height - 1 - y;
                sy = column;
            }
            uint32_t pixel = painted(seed, column, y);
            // Swaps red and blue and keeps alpha and green: 0xFF020503 becomes 0xFF030502.
            if (format == DXGI_FORMAT_R8G8B8A8_UNORM)
                pixel = (pixel & 0xFF00FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16;
            std::memcpy(stored.data() + (std::size_t(sy) * storedWidth + sx) * 4, &pixel, 4);
        }
    // Takes the last display in the list as the one just added, to learn the device name the image
    // is presented under.
    const std::vector<sim::Display> displays = sim::displays();
    sim::presentDesktop(displays.back().deviceName, {stored, {}, {}});
}

class ScreenTest : public testing::Test
{
protected:
    ~ScreenTest() override { ReleaseDC(nullptr, screen); }

    HDC screen = GetDC(nullptr);
};

TEST_F(ScreenTest, BitBltCopiesTheVirtualDesktopExactly)
{
    struct Case
    {
        const char* name;
        DXGI_MODE_ROTATION rotation;
        DXGI_FORMAT format;
    };
    const Case cases[] = {
        {"Upright", DXGI_MODE_ROTATION_IDENTITY, DXGI_FORMAT_B8G8R8A8_UNORM},
        {"QuarterTurned", DXGI_MODE_ROTATION_ROTATE90, DXGI_FORMAT_B8G8R8A8_UNORM},
        {"HalfTurned", DXGI_MODE_ROTATION_ROTATE180, DXGI_FORMAT_B8G8R8A8_UNORM},
        {"ThreeQuartersTurned", DXGI_MODE_ROTATION_ROTATE270, DXGI_FORMAT_B8G8R8A8_UNORM},
        {"RedFirst", DXGI_MODE_ROTATION_IDENTITY, DXGI_FORMAT_R8G8B8A8_UNORM},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        sim::resetDisplays();
        addPainted(0, 16, 8, 1);
        addPainted(16, 12, 10, 2, test.rotation, test.format);
        // Across both displays and past the second one's bottom, where nothing is.
        DibSurface surface(24, 12, 0x12345678);
        // The source starts at x = 4, so surface columns 0 to 11 come from the first display and
        // 12 to 23 from the second.
        ASSERT_TRUE(BitBlt(surface.dc(), 0, 0, 24, 12, screen, 4, 0, SRCCOPY));
        const std::vector<uint32_t> pixels = surface.pixels();
        for (LONG y = 0; y < 12; ++y)
            for (LONG x = 0; x < 24; ++x) {
                const LONG desktopX = x + 4;
                // Zero, not the surface's fill: the copy also writes the places no display covers,
                // below row 8 of the first display and row 10 of the second.
                uint32_t expected = 0;
                if (desktopX < 16 && y < 8)
                    expected = painted(1, desktopX, y);
                else if (desktopX >= 16 && y < 10)
                    expected = painted(2, desktopX - 16, y);
                ASSERT_EQ(pixels[std::size_t(y) * 24 + x], expected) << x << "," << y;
            }
    }
}

TEST_F(ScreenTest, StretchBltTakesTheNearestPixelOrAveragesByMode)
{
    addPainted(0, 8, 4, 3);
    // Twice the size, at (1, 1) of the surface: each desktop pixel becomes a 2 x 2 block.
    DibSurface nearest(18, 10, 0x77777777);
    // Returns the mode that was set before, so this also checks that a new context starts with
    // BLACKONWHITE.
    EXPECT_EQ(SetStretchBltMode(nearest.dc(), COLORONCOLOR), BLACKONWHITE);
    ASSERT_TRUE(StretchBlt(nearest.dc(), 1, 1, 16, 8, screen, 0, 0, 8, 4, SRCCOPY));
    const std::vector<uint32_t> enlarged = nearest.pixels();
    // Index is row * 18 + column. (0, 0) and (17, 9) lie outside the target and keep the fill; (1,
    // 1) and (2, 2) are the block of desktop pixel (0, 0).
    EXPECT_EQ(enlarged[0], 0x77777777u);
    EXPECT_EQ(enlarged[18 + 1], painted(3, 0, 0));
    EXPECT_EQ(enlarged[2 * 18 + 2], painted(3, 0, 0));
    EXPECT_EQ(enlarged[8 * 18 + 16], painted(3, 7, 3));
    EXPECT_EQ(enlarged[9 * 18 + 17], 0x77777777u);

    // Halved with HALFTONE: each pixel the average of the 2 x 2 block it covers, rounded up
    // from the half.
    DibSurface averaged(4, 2, 0);
    EXPECT_EQ(SetStretchBltMode(averaged.dc(), HALFTONE), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(averaged.dc(), HALFTONE), HALFTONE);
    POINT origin{-1, -1};
    EXPECT_TRUE(SetBrushOrgEx(averaged.dc(), 0, 0, &origin));
    EXPECT_EQ(origin.x, 0);
    ASSERT_TRUE(StretchBlt(averaged.dc(), 0, 0, 4, 2, screen, 0, 0, 8, 4, SRCCOPY));
    const std::vector<uint32_t> halved = averaged.pixels();
    // Pixel (1, 0) covers x 2 and 3 and y 0 and 1. The averages 2.5 and 0.5 round up to 3 and 1,
    // which is painted(3, 3, 1).
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 4; ++x)
            EXPECT_EQ(halved[std::size_t(y) * 4 + x], painted(3, 2 * x + 1, 2 * y + 1))
                << x << "," << y;
}

TEST_F(ScreenTest, CopiesFailAsWindowsFailsThem)
{
    addPainted(0, 8, 4, 4);
    DibSurface surface(8, 4, 0);
    sim::failNext("BitBlt", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(BitBlt(surface.dc(), 0, 0, 8, 4, screen, 0, 0, SRCCOPY));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    sim::failNext("StretchBlt", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(StretchBlt(surface.dc(), 0, 0, 8, 4, screen, 0, 0, 8, 4, SRCCOPY));
    // Neither failed copy may have touched the surface: all 8 * 4 = 32 pixels are still zero.
    EXPECT_EQ(surface.pixels(), std::vector<uint32_t>(32, 0));

    // Only out of the screen, into a DIB section, with SRCCOPY and real sizes.
    const HDC bare = CreateCompatibleDC(nullptr);
    // In turn: a target with no DIB section selected, a source that is not the screen, a raster
    // operation other than SRCCOPY, and a source width of 0.
    EXPECT_FALSE(BitBlt(bare, 0, 0, 8, 4, screen, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(surface.dc(), 0, 0, 8, 4, bare, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(surface.dc(), 0, 0, 8, 4, screen, 0, 0, 0x00EE0086));
    EXPECT_FALSE(StretchBlt(surface.dc(), 0, 0, 8, 4, screen, 0, 0, 0, 4, SRCCOPY));
    // 5 is no stretch mode, and the answer 0 means failure.
    EXPECT_EQ(SetStretchBltMode(surface.dc(), 5), 0);
    EXPECT_TRUE(DeleteDC(bare));
    // The context has been deleted, so later calls on it must fail.
    EXPECT_EQ(SetStretchBltMode(bare, HALFTONE), 0);
    EXPECT_FALSE(SetBrushOrgEx(bare, 0, 0, nullptr));
}

} // namespace
