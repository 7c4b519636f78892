/*
 * Checks how simulated cursors are drawn, described and reported, and which misuse of GDI objects
 * is refused. Two builders give 2 by 2 sample cursors, which sim::addCursor turns into handles for
 * DrawIconEx and GetIconInfoExW; what is drawn lands on a DibSurface, whose pixels are compared
 * with the expected ones. The simulator counts live GDI objects across calls, so a test has to
 * give back its bitmaps and DCs before it expects a count of zero.
 */
#include "support/DibSurface.h"

#include <sim/Cursors.h>
#include <sim/Machine.h>
#include <windows.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The four pixels, row by row from the top left, cover each combination of an AND and a XOR bit.
sim::Cursor monochrome()
{
    sim::Cursor cursor;
    cursor.width = 2;
    cursor.height = 2;
    // Transparent, white, black, inverting.
    cursor.andMask = {1, 0, 0, 1};
    cursor.xorMask = {0, 1, 0, 1};
    return cursor;
}

// Pixels are 0xAARRGGBB with colours not yet multiplied by alpha: opaque blue, half-opaque red,
// fully transparent white and quarter-opaque grey.
sim::Cursor colour()
{
    sim::Cursor cursor;
    cursor.width = 2;
    cursor.height = 2;
    cursor.pixels = {0xFF0000FF, 0x80FF0000, 0x00FFFFFF, 0x40404040};
    cursor.xHotspot = 1;
    cursor.yHotspot = 0;
    cursor.resourceId = 32512;
    cursor.module = u"user32.dll";
    cursor.resourceName = u"ARROW";
    return cursor;
}

TEST(Cursors, DrawIconExDrawsEachKindOverWhatIsThere)
{
    struct Case
    {
        const char* name;
        sim::Cursor cursor;
        UINT flags;
        LONG side; // the drawn size; the surface is as large
        uint32_t fill;
        std::vector<uint32_t> expected;
    };
    // Monochrome drawing computes (destination AND mask) XOR mask and clears the alpha byte: the
    // inverting pixel turns 0x123456 into 0xEDCBA9. Colour drawing scales each channel by alpha:
    // over black, 0x80FF0000 gives red 0xFF * 0x80 / 0xFF = 0x80, and 0x40404040 gives 0x40 * 0x40
    // / 0xFF = 0x10. In a mask, white means transparent, so of the colour pixels only the one with
    // alpha 0 is white. Scaled from 2 to 4, each source pixel becomes a 2 by 2 block.
    const Case cases[] = {
        {"MonochromeAndThenXor", monochrome(), DI_NORMAL, 2, 0x80123456,
         {0x00123456, 0x00FFFFFF, 0x00000000, 0x00EDCBA9}},
        {"MonochromeMask", monochrome(), DI_MASK, 2, 0x80123456,
         {0x00FFFFFF, 0x00000000, 0x00000000, 0x00FFFFFF}},
        {"ColourBlendsByAlpha", colour(), DI_NORMAL, 2, 0x00000000,
         {0xFF0000FF, 0x80800000, 0x00000000, 0x40101010}},
        {"ColourMaskFromAlpha", colour(), DI_MASK, 2, 0x00000000,
         {0x00000000, 0x00000000, 0x00FFFFFF, 0x00000000}},
        {"ScaledToTheNearestPixel", monochrome(), DI_MASK, 4, 0,
         {0xFFFFFF, 0xFFFFFF, 0, 0, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0, 0,
          0xFFFFFF, 0xFFFFFF}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const HCURSOR handle = sim::addCursor(test.cursor);
        const DibSurface surface(test.side, test.side, test.fill);
        ASSERT_TRUE(DrawIconEx(surface.dc(), 0, 0, handle, test.side, test.side, 0, nullptr,
                               test.flags));
        EXPECT_EQ(surface.pixels(), test.expected);
    }
    const DibSurface surface(2, 2, 0);
    EXPECT_FALSE(DrawIconEx(surface.dc(), 0, 0, nullptr, 2, 2, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_CURSOR_HANDLE));
    // No DIB section is selected into this DC, so a valid cursor still has no surface to be drawn
    // on.
    const HDC bare = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(DrawIconEx(bare, 0, 0, sim::addCursor(colour()), 2, 2, 0, nullptr, DI_NORMAL));
    DeleteDC(bare);
    // Five table cases and the two refused draws: failed calls are counted too.
    EXPECT_EQ(sim::cursorCalls("DrawIconEx"), 7u);
}

TEST(Cursors, IconInfoHandsOutBitmapsTheCallerDeletes)
{
    struct Case
    {
        const char* name;
        sim::Cursor cursor;
        bool colourBitmap;
        LONG maskHeight;
    };
    // Without a colour bitmap, the mask holds the AND half above the XOR half, so a height of 2
    // becomes 4.
    const Case cases[] = {
        {"Colour", colour(), true, 2},
        {"Monochrome", monochrome(), false, 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ICONINFOEXW info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetIconInfoExW(sim::addCursor(test.cursor), &info));
        EXPECT_EQ(info.xHotspot, test.cursor.xHotspot);
        EXPECT_EQ(info.wResID, test.cursor.resourceId);
        EXPECT_EQ(std::u16string(info.szModName), test.cursor.module);
        EXPECT_EQ(std::u16string(info.szResName), test.cursor.resourceName);
        EXPECT_EQ(info.hbmColor != nullptr, test.colourBitmap);
        BITMAP bitmap{};
        ASSERT_EQ(GetObjectW(info.hbmMask, sizeof bitmap, &bitmap), int(sizeof bitmap));
        EXPECT_EQ(bitmap.bmWidth, 2);
        EXPECT_EQ(bitmap.bmHeight, test.maskHeight);
        EXPECT_EQ(bitmap.bmBitsPixel, 1);
        // Only the bitmaps just handed out are live: colour and mask, or the mask alone. The
        // cursor itself does not count.
        EXPECT_EQ(sim::liveGdiObjects(), test.colourBitmap ? 2u : 1u);
        for (const HBITMAP handed : {info.hbmColor, info.hbmMask}) {
            if (handed != nullptr) {
                EXPECT_TRUE(DeleteObject(handed));
            }
        }
        EXPECT_EQ(sim::liveGdiObjects(), 0u);
    }
    sim::Cursor bare = colour();
    // The call still succeeds for such a cursor, so success alone does not promise a bitmap;
    // callers have to test both handles.
    bare.bitmaps = false;
    ICONINFOEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetIconInfoExW(sim::addCursor(bare), &info));
    EXPECT_EQ(info.hbmColor, nullptr);
    EXPECT_EQ(info.hbmMask, nullptr);
    EXPECT_FALSE(GetIconInfoExW(reinterpret_cast<HICON>(uintptr_t(8)), &info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_CURSOR_HANDLE));
    // The cursor is valid here, so the refusal comes from the size, 8 bytes short of the
    // structure.
    info.cbSize = sizeof info - 8;
    EXPECT_FALSE(GetIconInfoExW(sim::addCursor(bare), &info));
}

TEST(Cursors, GdiRefusesWhatWindowsRefuses)
{
    {
        // The block ends the surface's life before the count at the end of the test, which has to
        // find nothing left.
        const DibSurface surface(2, 2, 0);
        // Selected into a DC, a bitmap can neither be deleted nor selected elsewhere.
        EXPECT_FALSE(DeleteObject(surface.section()));
        const HDC other = CreateCompatibleDC(surface.dc());
        EXPECT_EQ(SelectObject(other, surface.section()), nullptr);
        // A DC goes back the way it came: one from CreateCompatibleDC through DeleteDC, one from
        // GetDC through ReleaseDC. The wrong way fails and leaves the DC to be given back
        // properly.
        EXPECT_EQ(ReleaseDC(nullptr, other), 0);
        EXPECT_TRUE(DeleteDC(other));
        BITMAP bitmap{};
        EXPECT_EQ(GetObjectW(surface.section(), sizeof bitmap - 1, &bitmap), 0);
        EXPECT_EQ(GetObjectW(surface.section(), sizeof bitmap, &bitmap), int(sizeof bitmap));
        EXPECT_EQ(bitmap.bmBitsPixel, 32);
        EXPECT_NE(bitmap.bmBits, nullptr);
    }
    const HDC screen = GetDC(nullptr);
    EXPECT_FALSE(DeleteDC(screen));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    BITMAPINFO info{};
    // Asks for 24 bits per pixel, where the surface above has 32; the refusal also leaves the bits
    // pointer null.
    info.bmiHeader = {sizeof info.bmiHeader, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(sim::liveGdiObjects(), 0u);
}

TEST(Cursors, ThePointerIsWhatTheTestSetsAndWhereInputLeftIt)
{
    CURSORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetCursorInfo(&info));
    EXPECT_EQ(info.hCursor, nullptr);
    EXPECT_EQ(info.flags, 0u);
    const HCURSOR handle = sim::addCursor(colour());
    sim::setPointer(handle, true);
    ASSERT_TRUE(GetCursorInfo(&info));
    EXPECT_EQ(info.hCursor, handle);
    EXPECT_EQ(info.flags, DWORD(CURSOR_SHOWING));
    POINT position{};
    ASSERT_TRUE(GetCursorPos(&position));
    // setPointer takes no position, so both calls have to report the same one, kept apart from the
    // cursor's shape.
    EXPECT_EQ(info.ptScreenPos.x, position.x);
    EXPECT_EQ(info.ptScreenPos.y, position.y);
    // Too large a size is refused as well, so cbSize is more than a minimum.
    info.cbSize = sizeof info + 4;
    EXPECT_FALSE(GetCursorInfo(&info));

    EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 32);
    // Unequal sides would reveal a swapped width and height.
    sim::setCursorSize(48, 40);
    EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 48);
    EXPECT_EQ(GetSystemMetrics(SM_CYCURSOR), 40);
}

} // namespace
