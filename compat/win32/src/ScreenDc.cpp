// The copies out of the screen's DC: the displays' desktop images read at their places on the
// virtual desktop, then copied or scaled into a memory DC's DIB section.

#include "DisplayModel.h"
#include "Failures.h"
#include "GdiObjects.h"
#include "OutputDesktop.h"

#include <errhandlingapi.h>
#include <sim/Screen.h>
#include <synchapi.h>
#include <wingdiobjects.h>
#include <winerror.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Delay in milliseconds that each accepted blit sleeps before copying; zero skips the sleep. It is
// atomic because blit loads it before taking the scratch lock, while the sim functions may store
// to it.
std::atomic<DWORD> blitMilliseconds{0};

// A rectangle by origin and size, with exclusive right and bottom edges. As a blit's source it
// lies in virtual desktop coordinates, where x and y may be negative; as its destination, in the
// target's pixels.
struct Area
{
    LONG x;
    LONG y;
    LONG width;
    LONG height;
};

// The stored pixel behind desktop pixel (x, y) of a display of width × height: the turned
// desktops are stored as their monitors scan them.
std::size_t storedIndex(DXGI_MODE_ROTATION rotation, LONG x, LONG y, LONG width, LONG height)
{
    // width and height are the desktop's, as turned. For 90 and 270 degrees the stored rows are
    // therefore height pixels long, not width. On a 3 × 2 desktop, pixel (0, 0) is stored at (3 -
    // 1 - 0) * 2 + 0 = 4 for 90 degrees, at 1 * 3 + 2 = 5 for 180 and at 0 * 2 + 1 = 1 for 270.
    switch (rotation) {
    case DXGI_MODE_ROTATION_ROTATE90:
        return std::size_t(width - 1 - x) * std::size_t(height) + std::size_t(y);
    case DXGI_MODE_ROTATION_ROTATE180:
        return std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(width - 1 - x);
    case DXGI_MODE_ROTATION_ROTATE270:
        return std::size_t(x) * std::size_t(height) + std::size_t(height - 1 - y);
    default:
        return std::size_t(y) * std::size_t(width) + std::size_t(x);
    }
}

uint32_t screenPixel(const uint8_t* stored, DXGI_FORMAT format)
{
    uint32_t pixel = 0;
    std::memcpy(&pixel, stored, sizeof pixel);
    // The result has blue in the low byte, so RGBA desktops swap red and blue while green and the
    // top byte stay: 0xFF332211 becomes 0xFF112233.
    if (format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB)
        pixel = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
    return pixel;
}

// One display's part of the area into out (area.width × area.height, packed).
void readDisplay(const compat::ModelDisplay& model, const Area& area, uint32_t* out)
{
    const sim::Display& display = model.display;
    // Leaves out untouched, so the zeros readScreen put there stay. The half-float format is
    // skipped because its pixels take 8 bytes, while the loop below steps through the image by 4.
    if (!display.attached || model.desktop == nullptr ||
        model.desktop->format() == DXGI_FORMAT_R16G16B16A16_FLOAT)
        return;
    const LONG width = LONG(display.width);
    const LONG height = LONG(display.height);
    // The overlap of area and display, in desktop coordinates. An area at x = -100, 300 wide, over
    // a display at x = 0 gives left = 0 and right = 200, which fill columns 100 to 299 of out.
    const LONG left = std::max(area.x, display.x);
    const LONG top = std::max(area.y, display.y);
    const LONG right = std::min(area.x + area.width, display.x + width);
    const LONG bottom = std::min(area.y + area.height, display.y + height);
    if (left >= right || top >= bottom)
        return;
    const DXGI_FORMAT format = model.desktop->format();
    model.desktop->readImage([&](const uint8_t* image) {
        if (image == nullptr)
            return;
        for (LONG y = top; y < bottom; ++y) {
            uint32_t* row = out + std::size_t(y - area.y) * std::size_t(area.width);
            for (LONG x = left; x < right; ++x) {
                const std::size_t index =
                    storedIndex(display.rotation, x - display.x, y - display.y, width, height);
                row[x - area.x] = screenPixel(image + index * 4, format);
            }
        }
    });
}

// The screen's pixels in the area, black where no display is.
void readScreen(const Area& area, std::vector<uint32_t>& out)
{
    // Zeroes the reused buffer too; otherwise pixels of an earlier copy would show wherever no
    // display writes.
    out.assign(std::size_t(area.width) * std::size_t(area.height), 0);
    compat::DisplayModel::instance().read([&](const std::vector<compat::ModelDisplay>& displays) {
        for (const compat::ModelDisplay& display : displays)
            readDisplay(display, area, out.data());
    });
}

// The rounded mean of each byte channel over columns x0 to x1 - 1 and rows y0 to y1 - 1. The box
// must hold at least one pixel, which span ensures, or count would be zero. Half the count is
// added to round: 10 and 13 give (23 + 1) / 2 = 12.
uint32_t averaged(const std::vector<uint32_t>& source, LONG stride, LONG x0, LONG x1, LONG y0,
                  LONG y1)
{
    uint64_t sums[4] = {};
    for (LONG y = y0; y < y1; ++y)
        for (LONG x = x0; x < x1; ++x) {
            const uint32_t pixel = source[std::size_t(y) * std::size_t(stride) + std::size_t(x)];
            for (int c = 0; c < 4; ++c)
                sums[c] += (pixel >> (8 * c)) & 0xFFu;
        }
    const uint64_t count = uint64_t(x1 - x0) * uint64_t(y1 - y0);
    uint32_t pixel = 0;
    for (int c = 0; c < 4; ++c)
        pixel |= uint32_t((sums[c] + count / 2) / count) << (8 * c);
    return pixel;
}

// The first source pixel of destination pixel i of n over a source of m, and the one after the
// last, at least one.
void span(LONG i, LONG n, LONG m, LONG& first, LONG& end)
{
    // Rounds the start down and the end up, so neighbours may share a source pixel: shrinking 5 to
    // 2 gives 0 to 3 and 2 to 5, end excluded. Enlarging 2 to 4, pixel 1 gets 0 to 1. For i below
    // n the end stays within m. The products are 64-bit because i * m can exceed a LONG.
    first = LONG(int64_t(i) * m / n);
    end = std::max(first + 1, LONG((int64_t(i + 1) * m + n - 1) / n));
}

BOOL blit(HDC dest, const Area& to, HDC source, const Area& from, DWORD rop, bool halftone)
{
    // Sizes must be positive because span divides by the destination's size and the buffer is
    // sized from the source's. Negative sizes are refused, not mirrored.
    if (rop != SRCCOPY || to.width <= 0 || to.height <= 0 || from.width <= 0 ||
        from.height <= 0 || !compat::isScreenDc(source)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Sleeps before taking the lock, so concurrent copies wait side by side instead of one after
    // another.
    if (const DWORD ms = blitMilliseconds.load(); ms > 0)
        Sleep(ms);
    // Read once per copy; kept so that a steady stream of copies reuses its room.
    static std::mutex scratchLock;
    static std::vector<uint32_t> screen;
    // Held through both the read and the drawing, since the one static buffer serves all threads.
    std::lock_guard guard(scratchLock);
    readScreen(from, screen);
    const bool drawn = compat::drawInto(dest, [&](const compat::DrawTarget& target) {
        // Clips to the target only. Source positions below are still counted from to.x and to.y,
        // so with to.x = -10 the first drawn column shows source column 10 of an unscaled copy.
        const LONG top = std::max<LONG>(to.y, 0);
        const LONG bottom = std::min(to.y + to.height, target.height);
        const LONG left = std::max<LONG>(to.x, 0);
        const LONG right = std::min(to.x + to.width, target.width);
        for (LONG y = top; y < bottom; ++y) {
            LONG y0 = 0;
            LONG y1 = 0;
            span(y - to.y, to.height, from.height, y0, y1);
            for (LONG x = left; x < right; ++x) {
                LONG x0 = 0;
                LONG x1 = 0;
                span(x - to.x, to.width, from.width, x0, x1);
                if (halftone) {
                    target.pixel(x, y) = averaged(screen, from.width, x0, x1, y0, y1);
                } else {
                    // Takes the source pixel under the centre of the destination pixel: 5 columns
                    // shrunk to 2 give 1 * 5 / 4 = 1 and 3 * 5 / 4 = 3. With equal sizes it yields
                    // the offset itself, so BitBlt copies one to one.
                    const LONG nx = LONG((2 * int64_t(x - to.x) + 1) * from.width / (2 * to.width));
                    const LONG ny =
                        LONG((2 * int64_t(y - to.y) + 1) * from.height / (2 * to.height));
                    target.pixel(x, y) =
                        screen[std::size_t(ny) * std::size_t(from.width) + std::size_t(nx)];
                }
            }
        }
    });
    if (!drawn) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    // Counted before the injected failure is asked for, so calls that fail by injection count as
    // well.
    compat::countGdiCall("BitBlt");
    if (compat::failsByInjection("BitBlt"))
        return FALSE;
    return blit(hdc, {x, y, cx, cy}, hdcSrc, {x1, y1, cx, cy}, rop, false);
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
                       int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop)
{
    compat::countGdiCall("StretchBlt");
    if (compat::failsByInjection("StretchBlt"))
        return FALSE;
    // The stretch mode is read from the destination DC; every mode but HALFTONE picks single
    // pixels.
    return blit(hdcDest, {xDest, yDest, wDest, hDest}, hdcSrc, {xSrc, ySrc, wSrc, hSrc}, rop,
                compat::stretchModeOf(hdcDest) == HALFTONE);
}

namespace sim {

void setScreenBlitTime(DWORD milliseconds)
{
    blitMilliseconds = milliseconds;
}

void resetScreen()
{
    blitMilliseconds = 0;
}

} // namespace sim
