// The pointer's shapes: a table of cursors, the pointer's handle and visibility, and the calls
// that read and draw a shape.

#include "CursorModel.h"
#include "Failures.h"
#include "GdiObjects.h"

#include <errhandlingapi.h>
#include <sim/Cursors.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

// All that is kept about the pointer, read and written under cursorLock. resetCursors assigns a
// fresh one over it, so the defaults here are also the state after a reset.
struct Pointer
{
    // addCursor adds 0x10 before it uses the number, so the first handle is 0x10010 and none is
    // null. A reset starts the count over, so a handle from before it may then name a different
    // cursor.
    uintptr_t next = 0x10000;
    std::map<uintptr_t, sim::Cursor> cursors;
    // setPointer stores this without looking it up, so it may be null or name no cursor in the
    // table.
    HCURSOR handle = nullptr;
    bool showing = false;
    int width = 32;
    int height = 32;
};

std::mutex cursorLock;

// The state is built on the first call, which may come from a static initialiser. Hold cursorLock
// for as long as the reference is in use.
Pointer& pointer()
{
    static Pointer state;
    return state;
}

// Throws unless the shape has a positive size and pictures of exactly width x height entries: the
// pixels for a coloured one, both masks for one without pixels. drawnPixel indexes them without a
// bounds check and relies on this.
void check(const sim::Cursor& cursor)
{
    // A negative size is raised to 0 before the cast, which would otherwise wrap it to a huge
    // unsigned number.
    const size_t area = size_t(std::max<LONG>(cursor.width, 0)) *
                        size_t(std::max<LONG>(cursor.height, 0));
    const bool colour = !cursor.pixels.empty();
    if (cursor.width <= 0 || cursor.height <= 0 || (colour && cursor.pixels.size() != area) ||
        (!colour && (cursor.andMask.size() != area || cursor.xorMask.size() != area)) ||
        cursor.module.size() >= MAX_PATH || cursor.resourceName.size() >= MAX_PATH)
        throw std::invalid_argument("the cursor's pictures or names do not fit it");
}

// Hands out a copy, so a caller can draw or describe the shape after the lock is gone, whatever
// replaceCursor does meanwhile.
std::optional<sim::Cursor> cursorOf(HICON handle)
{
    std::lock_guard guard(cursorLock);
    const auto found = pointer().cursors.find(uintptr_t(handle));
    if (found == pointer().cursors.end())
        return std::nullopt;
    return found->second;
}

// check keeps names shorter than MAX_PATH, so at least one of the zeros filled in first is left to
// end the text.
void copyName(WCHAR (&field)[MAX_PATH], const std::u16string& name)
{
    std::ranges::fill(field, WCHAR(0));
    std::ranges::copy(name, field);
}

// d x (255 - a) / 255 + s, rounded, channel by channel; alpha a + da x (255 - a) / 255.
uint32_t blendOver(uint32_t source, uint32_t destination)
{
    const uint32_t alpha = source >> 24;
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Taking 255 for the source's alpha channel lets one formula serve all four channels.
        // Source 0x80FF0000 over 0xFF0000FF has alpha 128 and gives 0xFF80007F: red 128, blue 127,
        // alpha 255.
        const uint32_t s = shift == 24 ? 255 : (source >> shift) & 0xFF;
        const uint32_t d = (destination >> shift) & 0xFF;
        const uint32_t value = (s * alpha + d * (255 - alpha) + 127) / 255;
        result |= value << shift;
    }
    return result;
}

// The shape's pixel at (x, y) drawn over the one there.
uint32_t drawnPixel(const sim::Cursor& cursor, size_t at, uint32_t there, UINT flags)
{
    const bool colour = !cursor.pixels.empty();
    // A coloured shape has no AND mask to ask, so a wholly transparent pixel stands for a set bit.
    const bool andBit = colour ? (cursor.pixels[at] >> 24) == 0 : cursor.andMask[at] != 0;
    // Without DI_IMAGE the mask itself is painted: white where the shape lets the background
    // through, black where it covers it.
    if ((flags & DI_IMAGE) == 0)
        return andBit ? 0x00FFFFFFu : 0u;
    if (colour)
        return blendOver(cursor.pixels[at], there);
    // GDI's raster operations leave no alpha behind.
    uint32_t value = andBit ? there & 0x00FFFFFFu : 0u;
    // With both bits set the pixel there is inverted, 0x00123456 becoming 0x00EDCBA9; with only
    // the XOR bit set it turns white.
    if (cursor.xorMask[at] != 0)
        value ^= 0x00FFFFFFu;
    return value;
}

} // namespace

namespace compat {

int systemCursorSize(bool width)
{
    std::lock_guard guard(cursorLock);
    return width ? pointer().width : pointer().height;
}

} // namespace compat

BOOL WINAPI GetCursorInfo(PCURSORINFO pci)
{
    compat::countGdiCall("GetCursorInfo");
    if (compat::failsByInjection("GetCursorInfo"))
        return FALSE;
    if (pci == nullptr || pci->cbSize != sizeof(CURSORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Asked before cursorLock is taken, so the lock is not held across the call. The point starts
    // zeroed because the call's result is not looked at.
    POINT position{};
    GetCursorPos(&position);
    std::lock_guard guard(cursorLock);
    pci->flags = pointer().showing ? CURSOR_SHOWING : 0;
    pci->hCursor = pointer().handle;
    pci->ptScreenPos = position;
    return TRUE;
}

BOOL WINAPI GetIconInfoExW(HICON hicon, PICONINFOEXW piconinfo)
{
    compat::countGdiCall("GetIconInfoExW");
    if (compat::failsByInjection("GetIconInfoExW"))
        return FALSE;
    const std::optional<sim::Cursor> cursor = cursorOf(hicon);
    if (piconinfo == nullptr || piconinfo->cbSize != sizeof(ICONINFOEXW) || !cursor) {
        // An unknown handle decides the error even when the structure is wrong as well.
        SetLastError(cursor ? ERROR_INVALID_PARAMETER : ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    ICONINFOEXW& info = *piconinfo;
    info.fIcon = FALSE;
    info.xHotspot = cursor->xHotspot;
    info.yHotspot = cursor->yHotspot;
    info.hbmMask = nullptr;
    info.hbmColor = nullptr;
    // A 32 x 32 shape without colour gets a one-bit mask of 32 x 64, room for the AND picture
    // above the XOR one, and no colour bitmap. Without the bitmaps flag both handles stay null and
    // the call still succeeds.
    if (cursor->bitmaps) {
        const bool colour = !cursor->pixels.empty();
        info.hbmMask = compat::newBitmap(cursor->width, colour ? cursor->height
                                                               : 2 * cursor->height, 1);
        if (colour)
            info.hbmColor = compat::newBitmap(cursor->width, cursor->height, 32);
    }
    info.wResID = cursor->resourceId;
    copyName(info.szModName, cursor->module);
    copyName(info.szResName, cursor->resourceName);
    return TRUE;
}

BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                       UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags)
{
    compat::countGdiCall("DrawIconEx");
    if (compat::failsByInjection("DrawIconEx"))
        return FALSE;
    const std::optional<sim::Cursor> cursor = cursorOf(hIcon);
    if (!cursor) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    // A size of zero is refused, not taken as a wish for the default size, and of the flags only
    // the exact values DI_NORMAL and DI_MASK pass.
    if (cxWidth <= 0 || cyWidth <= 0 || istepIfAniCur != 0 || hbrFlickerFreeDraw != nullptr ||
        (diFlags != DI_NORMAL && diFlags != DI_MASK)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool drawn = compat::drawInto(hdc, [&](const compat::DrawTarget& target) {
        // The loops cover only the overlap with the target. With xLeft at -5 they start at x = 0,
        // which is column 5 of the drawn shape, so the differences below never go negative.
        for (LONG y = std::max(0, yTop); y < std::min<LONG>(target.height, yTop + cyWidth); ++y)
            for (LONG x = std::max(0, xLeft); x < std::min<LONG>(target.width, xLeft + cxWidth);
                 ++x) {
                // Nearest-neighbour scaling, rounded down: a 32 wide shape drawn 64 wide maps
                // column 63 to 63 * 32 / 64 = 31, so the index stays inside the row.
                const size_t sx = size_t(x - xLeft) * size_t(cursor->width) / size_t(cxWidth);
                const size_t sy = size_t(y - yTop) * size_t(cursor->height) / size_t(cyWidth);
                uint32_t& there = target.pixel(x, y);
                there = drawnPixel(*cursor, sy * size_t(cursor->width) + sx, there, diFlags);
            }
    });
    if (!drawn) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace sim {

HCURSOR addCursor(Cursor cursor)
{
    // Checked before the table is touched, so a refused cursor uses up no handle.
    check(cursor);
    std::lock_guard guard(cursorLock);
    const uintptr_t handle = pointer().next += 0x10;
    pointer().cursors.emplace(handle, std::move(cursor));
    return reinterpret_cast<HCURSOR>(handle);
}

// The handle stays the same, so a pointer that shows this cursor shows the new shape from then on.
// A handle not in the table throws.
void replaceCursor(HCURSOR handle, Cursor cursor)
{
    check(cursor);
    std::lock_guard guard(cursorLock);
    const auto found = pointer().cursors.find(uintptr_t(handle));
    if (found == pointer().cursors.end())
        throw std::invalid_argument("no such cursor");
    found->second = std::move(cursor);
}

void setPointer(HCURSOR handle, bool showing)
{
    std::lock_guard guard(cursorLock);
    pointer().handle = handle;
    pointer().showing = showing;
}

// Changes only the size that systemCursorSize reports; the shapes in the table keep their own.
void setCursorSize(int width, int height)
{
    std::lock_guard guard(cursorLock);
    pointer().width = width;
    pointer().height = height;
}

void resetCursors()
{
    {
        std::lock_guard guard(cursorLock);
        pointer() = Pointer();
    }
    // Called after the block above has let go of cursorLock, so the two locks are not nested here.
    compat::resetGdi();
}

} // namespace sim
