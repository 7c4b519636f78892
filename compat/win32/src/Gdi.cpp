// GDI's objects as far as cursor shapes and screen copies need them: the screen's DC, memory
// DCs with their stretch mode, 32-bit DIB sections and plain bitmaps, each counted until it is
// deleted, with the count of calls.

#include "Failures.h"
#include "GdiObjects.h"

#include <errhandlingapi.h>
#include <sim/Cursors.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// selectedInto mirrors Dc::selected: SelectObject and removeDc change both sides together, and a
// bitmap is in at most one DC at a time.
struct Bitmap
{
    LONG width;
    LONG height;
    WORD bitsPixel;
    bool topDown = true;
    std::vector<uint32_t> bits; // a DIB section's rows; empty for other bitmaps
    HDC selectedInto = nullptr;
};

// selected is a key to look up among the bitmaps and is never followed as a pointer. The null of a
// screen DC and the stock bitmap both find nothing there.
struct Dc
{
    bool screen;
    HGDIOBJ selected;
    int stretchMode = BLACKONWHITE;
    POINT brushOrigin{};
};

// What a deleted DIB section's rows hold before they are freed, so that a read through a kept
// pointer shows in the pixels where the sanitizer does not catch it.
constexpr uint32_t kFreedPixel = 0xDEADBEEF;

// What a memory DC holds before anything is selected; never deleted, never counted.
const HGDIOBJ kStockBitmap = reinterpret_cast<HGDIOBJ>(uintptr_t(0x4000));

// Used under gdiLock. Bitmaps and DCs draw their handles from one counter, so a handle found in
// one map is never in the other. Map entries do not move when others are added, so a pointer from
// bitmap() or dc() holds until that entry is erased.
struct Gdi
{
    uintptr_t next = 0x5000;
    std::map<uintptr_t, Bitmap> bitmaps;
    std::map<uintptr_t, Dc> dcs;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, unsigned, std::less<>> calls;

    // Steps first, so the first handle is 0x5008 and the next 0x5010, above the stock bitmap's
    // 0x4000.
    uintptr_t newHandle() { return next += 8; }
    Bitmap* bitmap(const void* handle)
    {
        const auto found = bitmaps.find(uintptr_t(handle));
        return found == bitmaps.end() ? nullptr : &found->second;
    }
    Dc* dc(const void* handle)
    {
        const auto found = dcs.find(uintptr_t(handle));
        return found == dcs.end() ? nullptr : &found->second;
    }
};

// Not recursive: code that holds it must not call countGdiCall, addDc or another function that
// locks it. The GDI functions below therefore count their call before they take the guard.
std::mutex gdiLock;

Gdi& gdi()
{
    static Gdi state;
    return state;
}

// Counts the call and tells whether it is to fail by injection.
bool enter(std::string_view function)
{
    // Counted first, so a call that is made to fail counts too.
    compat::countGdiCall(function);
    return compat::failsByInjection(function);
}

HDC addDc(bool screen)
{
    std::lock_guard guard(gdiLock);
    const uintptr_t handle = gdi().newHandle();
    gdi().dcs.emplace(handle, Dc{screen, screen ? nullptr : kStockBitmap});
    return reinterpret_cast<HDC>(handle);
}

// Lets go of the DC; only a DC of the kind asked for.
bool removeDc(HDC dc, bool screen)
{
    std::lock_guard guard(gdiLock);
    Dc* found = gdi().dc(dc);
    // ReleaseDC thus refuses a memory DC, and DeleteDC refuses one from GetDC.
    if (found == nullptr || found->screen != screen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Without this the bitmap would stay marked as selected into a DC that is gone, and
    // DeleteObject would refuse it from then on.
    if (Bitmap* selected = gdi().bitmap(found->selected))
        selected->selectedInto = nullptr;
    gdi().dcs.erase(uintptr_t(dc));
    return true;
}

} // namespace

namespace compat {

void countGdiCall(std::string_view function)
{
    std::lock_guard guard(gdiLock);
    auto& calls = gdi().calls;
    const auto found = calls.find(function);
    if (found == calls.end())
        calls.emplace(std::string(function), 1);
    else
        ++found->second;
}

HBITMAP newBitmap(LONG width, LONG height, WORD bitsPixel)
{
    std::lock_guard guard(gdiLock);
    const uintptr_t handle = gdi().newHandle();
    // The rows stay empty, which is how drawInto and GetObjectW tell such a bitmap from a DIB
    // section.
    gdi().bitmaps.emplace(handle, Bitmap{width, height, bitsPixel, true, {}, nullptr});
    return reinterpret_cast<HBITMAP>(handle);
}

bool isScreenDc(HDC dc)
{
    std::lock_guard guard(gdiLock);
    const Dc* found = gdi().dc(dc);
    return found != nullptr && found->screen;
}

int stretchModeOf(HDC dc)
{
    std::lock_guard guard(gdiLock);
    const Dc* found = gdi().dc(dc);
    return found != nullptr ? found->stretchMode : 0;
}

// The lock is held while draw runs, so the rows cannot be freed under it. For the same reason draw
// must not call a function that takes the lock, and must not keep the pointer.
bool drawInto(HDC dc, const std::function<void(const DrawTarget&)>& draw)
{
    std::lock_guard guard(gdiLock);
    const Dc* found = gdi().dc(dc);
    Bitmap* target = found != nullptr ? gdi().bitmap(found->selected) : nullptr;
    if (target == nullptr || target->bits.empty())
        return false;
    draw(DrawTarget{target->width, target->height, target->topDown, target->bits.data()});
    return true;
}

} // namespace compat

HDC WINAPI GetDC(HWND hWnd)
{
    if (enter("GetDC"))
        return nullptr;
    // Only the null window, which stands for the whole screen, has a DC here.
    if (hWnd != nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return addDc(true);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC)
{
    compat::countGdiCall("ReleaseDC");
    // A window other than null ends the test early: the DC stays alive and no error is set.
    return hWnd == nullptr && removeDc(hDC, true) ? 1 : 0;
}

HDC WINAPI CreateCompatibleDC(HDC hdc)
{
    if (enter("CreateCompatibleDC"))
        return nullptr;
    {
        // The inner scope ends the guard before addDc locks the same mutex; holding it across that
        // call would deadlock.
        std::lock_guard guard(gdiLock);
        if (hdc != nullptr && gdi().dc(hdc) == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    return addDc(false);
}

BOOL WINAPI DeleteDC(HDC hdc)
{
    compat::countGdiCall("DeleteDC");
    return removeDc(hdc, false) ? TRUE : FALSE;
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD offset)
{
    // Cleared before the first check, so a failure further down leaves the caller null.
    if (ppvBits != nullptr)
        *ppvBits = nullptr;
    if (enter("CreateDIBSection"))
        return nullptr;
    const BITMAPINFOHEADER* header = pbmi != nullptr ? &pbmi->bmiHeader : nullptr;
    // Accepts just one layout, uncompressed 32-bit rows in the process's own memory. With width
    // and height both nonzero, a DIB section never has empty rows.
    if (header == nullptr || header->biSize != sizeof(BITMAPINFOHEADER) ||
        header->biPlanes != 1 || header->biBitCount != 32 || header->biCompression != BI_RGB ||
        header->biWidth <= 0 || header->biHeight == 0 || usage != DIB_RGB_COLORS ||
        hSection != nullptr || offset != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard guard(gdiLock);
    if (hdc != nullptr && gdi().dc(hdc) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A negative height means the rows run top-down: -48 gives 48 rows with topDown set, 48 gives
    // as many with the bottom row first.
    const LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    const uintptr_t handle = gdi().newHandle();
    Bitmap& bitmap = gdi().bitmaps[handle];
    bitmap = Bitmap{header->biWidth, height, 32, header->biHeight < 0,
                    std::vector<uint32_t>(size_t(header->biWidth) * size_t(height))};
    // Taken after the assignment, from the vector that the map keeps. The rows are never resized,
    // so the pointer holds until DeleteObject or resetGdi.
    if (ppvBits != nullptr)
        *ppvBits = bitmap.bits.data();
    return reinterpret_cast<HBITMAP>(handle);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h)
{
    compat::countGdiCall("SelectObject");
    std::lock_guard guard(gdiLock);
    Dc* dc = gdi().dc(hdc);
    Bitmap* bitmap = gdi().bitmap(h);
    const bool stock = h == kStockBitmap;
    // A bitmap selected into another DC is refused, but selecting it again into the same one is
    // allowed.
    if (dc == nullptr || dc->screen || (bitmap == nullptr && !stock) ||
        (bitmap != nullptr && bitmap->selectedInto != nullptr && bitmap->selectedInto != hdc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const HGDIOBJ previous = dc->selected;
    // The old mark goes before the new one is set. If the same bitmap is selected again, the other
    // order would leave it unmarked, and DeleteObject would free it while in use.
    if (Bitmap* old = gdi().bitmap(previous))
        old->selectedInto = nullptr;
    if (bitmap != nullptr)
        bitmap->selectedInto = hdc;
    dc->selected = h;
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho)
{
    compat::countGdiCall("DeleteObject");
    std::lock_guard guard(gdiLock);
    const Bitmap* bitmap = gdi().bitmap(ho);
    // The stock bitmap is not in the map, so it is refused here as well.
    if (bitmap == nullptr || bitmap->selectedInto != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The move keeps the same buffer, so the fill reaches the very memory the program was given a
    // pointer to; it is freed when this function returns.
    std::vector<uint32_t> bits = std::move(gdi().bitmaps.find(uintptr_t(ho))->second.bits);
    std::fill(bits.begin(), bits.end(), kFreedPixel);
    gdi().bitmaps.erase(uintptr_t(ho));
    return TRUE;
}

int WINAPI SetStretchBltMode(HDC hdc, int mode)
{
    compat::countGdiCall("SetStretchBltMode");
    std::lock_guard guard(gdiLock);
    Dc* dc = gdi().dc(hdc);
    // The valid modes start at 1, which leaves 0 free to mean failure.
    if (dc == nullptr || mode < BLACKONWHITE || mode > HALFTONE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return std::exchange(dc->stretchMode, mode);
}

BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt)
{
    compat::countGdiCall("SetBrushOrgEx");
    std::lock_guard guard(gdiLock);
    Dc* dc = gdi().dc(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (lppt != nullptr)
        *lppt = dc->brushOrigin;
    dc->brushOrigin = POINT{x, y};
    return TRUE;
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv)
{
    compat::countGdiCall("GetObjectW");
    std::lock_guard guard(gdiLock);
    Bitmap* bitmap = gdi().bitmap(h);
    if (bitmap == nullptr || pv == nullptr || c < int(sizeof(BITMAP))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Rows are rounded up to whole 16-bit words: 33 pixels at 1 bit give (33 + 15) / 16 * 2 = 6
    // bytes.
    const LONG rowBytes = (bitmap->width * bitmap->bitsPixel + 15) / 16 * 2;
    *static_cast<BITMAP*>(pv) =
        BITMAP{0, bitmap->width, bitmap->height, rowBytes, 1, bitmap->bitsPixel,
               bitmap->bits.empty() ? nullptr : bitmap->bits.data()};
    return int(sizeof(BITMAP));
}

BOOL WINAPI GdiFlush()
{
    // Drawing goes straight into the rows, so there is nothing to flush; the call is only counted
    // and may be failed by injection.
    return enter("GdiFlush") ? FALSE : TRUE;
}

namespace sim {

unsigned cursorCalls(std::string_view function)
{
    std::lock_guard guard(gdiLock);
    const auto found = gdi().calls.find(function);
    return found == gdi().calls.end() ? 0 : found->second;
}

unsigned allCursorCalls()
{
    std::lock_guard guard(gdiLock);
    unsigned total = 0;
    for (const auto& [name, count] : gdi().calls)
        total += count;
    return total;
}

// The stock bitmap is in neither map, so a memory DC counts as one object until a bitmap is
// created.
std::size_t liveGdiObjects()
{
    std::lock_guard guard(gdiLock);
    return gdi().bitmaps.size() + gdi().dcs.size();
}

} // namespace sim

namespace compat {

// The GDI's part of sim::resetCursors.
void resetGdi()
{
    std::lock_guard guard(gdiLock);
    // Handles start over at 0x5008 as well, so one kept from before the reset may come to name a
    // new object.
    gdi() = Gdi();
}

} // namespace compat
