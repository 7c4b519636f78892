/*
 * Turns a Windows cursor handle into pixels, a 1-bit mask and a hot spot. A request goes from
 * currentShape or shapeFor to find, which answers from the cache or measures and draws the shape
 * through GDI; serve then copies the entry out, and serveBlank stands in where no shape can be
 * had. Drawing goes into the spare entry drawn_, which enters the cache only once it is complete.
 * changed runs apart from this path and keeps its own record of the handle and visibility last
 * seen.
 */
#include "windows/CursorCapture.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "encoders/ColorSIMD.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>
#include <utility>

namespace Vonari {
namespace {

constexpr int32_t kMaxSide = 256;
constexpr int64_t kRecentNs = 500'000'000;
constexpr uint8_t kMaskThreshold = 96;

// The failures reported, each once per process.
enum class Report
{
    noCursorInfo,
    nothingShowing,
    handleRefused,
    noBitmap,
    noSize,
    notDrawn,
    count,
};

// The texts stand in the order of Report. The assertion below catches a missing text, not two that
// are swapped.
constexpr const char* kReportTexts[] = {
    "GetCursorInfo would not answer",
    "nothing showing; sending a transparent shape",
    "GetIconInfoExW refused the handle",
    "no bitmap to measure; using the system cursor size",
    "the shape has no size at all",
    "GDI would not draw the shape",
};
static_assert(std::size(kReportTexts) == size_t(Report::count));

std::atomic<bool> reported[size_t(Report::count)];

void report(Report kind)
{
    // Read first, before another call can overwrite the thread's error code.
    const DWORD error = GetLastError();
    if (!reported[size_t(kind)].exchange(true))
        logError("[cursor] %s (GetLastError %lu)", kReportTexts[size_t(kind)],
                 static_cast<unsigned long>(error));
}

// FNV-1a, 64 bits, over the UTF-16 units up to the null.
uint64_t nameHash(const WCHAR (&name)[MAX_PATH])
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < MAX_PATH && name[i] != 0; ++i) {
        hash ^= uint64_t(uint16_t(name[i]));
        hash *= 1099511628211ull;
    }
    return hash;
}

// The width and height of the bitmap; 0 x 0 for none.
std::pair<int32_t, int32_t> bitmapSize(HBITMAP bitmap)
{
    BITMAP record{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof record, &record) == 0)
        return {0, 0};
    return {record.bmWidth, record.bmHeight};
}

// The shape's measured size, its hot spot and its identity; the bitmaps are let go.
struct Measured
{
    int32_t width = 0;
    int32_t height = 0;
    ICONINFOEXW info{};
};

// GetIconInfoExW creates the bitmaps for its caller, so both are deleted here on each path after
// it succeeds. The bitmap handles left in measured.info are dead afterwards; only the hot spot,
// the id and the names may still be used.
bool measure(HCURSOR handle, Measured& measured)
{
    ICONINFOEXW& info = measured.info;
    info.cbSize = sizeof info;
    if (!GetIconInfoExW(handle, &info)) {
        report(Report::handleRefused);
        return false;
    }
    if (info.hbmColor != nullptr) {
        std::tie(measured.width, measured.height) = bitmapSize(info.hbmColor);
    } else if (info.hbmMask != nullptr) {
        // A monochrome shape's AND and XOR masks lie one above the other.
        const auto [width, height] = bitmapSize(info.hbmMask);
        measured.width = width;
        // A 32 x 32 monochrome cursor has a 32 x 64 mask bitmap, so its height is 64 / 2 = 32.
        measured.height = height / 2;
    }
    for (const HBITMAP bitmap : {info.hbmColor, info.hbmMask})
        if (bitmap != nullptr)
            DeleteObject(bitmap);
    if (measured.width >= 1 && measured.height >= 1)
        return true;
    // Reached when there was no bitmap or its size could not be read; the system's cursor size is
    // then the best guess at what will be drawn.
    measured.width = GetSystemMetrics(SM_CXCURSOR);
    measured.height = GetSystemMetrics(SM_CYCURSOR);
    report(Report::noBitmap);
    if (measured.width >= 1 && measured.height >= 1)
        return true;
    report(Report::noSize);
    return false;
}

// The caller's buffer is reused while size and format match, so repeated requests for one shape
// need no new allocation.
void copyShape(const Image& source, Image& image)
{
    if (image.width != source.width || image.height != source.height ||
        !image.hasFormat(source.format))
        image.allocateForOverwrite(source.width, source.height, source.format);
    if (source.hasPixels())
        std::memcpy(image.data(), source.data(), source.byteCount());
}

} // namespace

CursorCapture::~CursorCapture()
{
    releaseSurface();
}

bool CursorCapture::currentShape(Image& image, std::vector<uint8_t>& mask, int32_t& hotX,
                                 int32_t& hotY)
{
    CURSORINFO info{};
    info.cbSize = sizeof info;
    HCURSOR handle = nullptr;
    // A failed query and a hidden pointer both leave handle null, which shapeFor answers with the
    // blank shape.
    if (!GetCursorInfo(&info))
        report(Report::noCursorInfo);
    else if ((info.flags & CURSOR_SHOWING) != 0)
        handle = info.hCursor;
    return shapeFor(handle, image, mask, hotX, hotY);
}

bool CursorCapture::shapeFor(HCURSOR handle, Image& image, std::vector<uint8_t>& mask,
                             int32_t& hotX, int32_t& hotY)
{
    if (handle == nullptr)
        report(Report::nothingShowing);
    CachedShape* const entry = handle != nullptr ? find(handle) : nullptr;
    if (entry == nullptr) {
        serveBlank(image, mask, hotX, hotY);
        return true;
    }
    // The entry is passed on as an index because serve swaps entries, after which the pointer from
    // find could name another shape.
    serve(size_t(entry - cache_.data()), image, mask, hotX, hotY);
    return true;
}

bool CursorCapture::changed()
{
    CURSORINFO info{};
    info.cbSize = sizeof info;
    // A failed query leaves the record as it was, so the change is still noticed at the next call
    // that succeeds.
    if (!GetCursorInfo(&info))
        return false;
    const bool showing = (info.flags & CURSOR_SHOWING) != 0;
    if (info.hCursor == seenHandle_ && showing == seenShowing_)
        return false;
    ++changeCount_;
    seenHandle_ = info.hCursor;
    // The count fills the upper half: handle 0x10003 at change 5 gives 0x0000000500010003, and the
    // same handle at change 7 gives 0x0000000700010003.
    serial_ = uint64_t(reinterpret_cast<uintptr_t>(info.hCursor)) ^
              (uint64_t(uint32_t(changeCount_)) << 32);
    seenShowing_ = showing;
    return true;
}

// Works in steps of rising cost: a recently used entry by handle alone, then an entry whose
// measured identity matches, then a new drawing. The pointer returned lies in cache_ and holds
// only until entries are next moved.
CursorCapture::CachedShape* CursorCapture::find(HCURSOR handle)
{
    const int64_t now = clock_.nowNs();
    for (CachedShape& entry : cache_) {
        if (!entry.valid || entry.handle != handle)
            continue;
        // The system may reuse a handle value for another shape, so the handle alone counts only
        // for a short time. serve renews the stamp, so a shape asked for every 100 ms stays on
        // this path.
        if (now - entry.stampNs < kRecentNs)
            return &entry;
        // The first entry with this handle decides; once it is stale, the measured identity picks
        // among entries that share the handle.
        break;
    }
    Measured measured;
    if (!measure(handle, measured))
        return nullptr;
    const ICONINFOEXW& info = measured.info;
    const uint64_t hash = nameHash(info.szModName) * 31 + nameHash(info.szResName);
    for (CachedShape& entry : cache_) {
        if (entry.valid && entry.handle == handle && entry.width == measured.width &&
            entry.height == measured.height && entry.xHotspot == int32_t(info.xHotspot) &&
            entry.yHotspot == int32_t(info.yHotspot) && entry.resId == info.wResID &&
            entry.nameHash == hash)
            return &entry;
    }
    const int32_t dw = std::min(measured.width, kMaxSide);
    const int32_t dh = std::min(measured.height, kMaxSide);
    // A failure leaves half-written buffers in drawn_ alone, and the cached entries stay usable.
    if (!draw(handle, dw, dh)) {
        report(Report::notDrawn);
        return nullptr;
    }
    drawn_.handle = handle;
    // The measured size is kept, not dw x dh, because the lookup above compares it with a fresh
    // measurement.
    drawn_.width = measured.width;
    drawn_.height = measured.height;
    drawn_.xHotspot = int32_t(info.xHotspot);
    drawn_.yHotspot = int32_t(info.yHotspot);
    drawn_.resId = info.wResID;
    drawn_.nameHash = hash;
    // The hot spot shrinks with the picture: 100 in a shape 512 wide drawn at 256 becomes 100 *
    // 256 / 512 = 50. The clamp keeps it on a pixel of the image.
    drawn_.hotX = std::clamp(int32_t(int64_t(info.xHotspot) * dw / measured.width), 0, dw - 1);
    drawn_.hotY = std::clamp(int32_t(int64_t(info.yHotspot) * dh / measured.height), 0, dh - 1);
    drawn_.stampNs = now;
    drawn_.valid = true;
    // The last entry drops out; its buffers serve the next drawing.
    std::rotate(cache_.begin(), cache_.end() - 1, cache_.end());
    // The rotation moved entries 0 to 6 to places 1 to 7 and the former last one to the front,
    // where the new shape now replaces it.
    std::swap(cache_[0], drawn_);
    return &cache_[0];
}

bool CursorCapture::draw(HCURSOR handle, int32_t dw, int32_t dh)
{
    if (!prepareSurface(dw, dh) || !drawIcon(handle, dw, dh, DI_NORMAL))
        return false;
    Image& image = drawn_.image;
    if (image.width != dw || image.height != dh || !image.hasFormat(kFrameFormat))
        image.allocateForOverwrite(dw, dh, kFrameFormat);
    const size_t count = size_t(dw) * size_t(dh);
    uint32_t* const pixels = reinterpret_cast<uint32_t*>(image.data());
    // Copied out before the mask is drawn, since that drawing clears and reuses the same surface.
    std::memcpy(pixels, bits_, count * sizeof(uint32_t));
    if (!hasAlpha(pixels, count)) {
        // A shape of the old kind, drawn by AND and XOR masks, leaves no alpha: it comes from
        // the mask instead, opaque where the mask keeps nothing of the screen or the shape
        // inverts it.
        if (!drawIcon(handle, dw, dh, DI_MASK))
            return false;
        for (size_t i = 0; i < count; ++i) {
            // On the black surface an inverting pixel shows its XOR colour. So mask 0 with colour
            // 0 gives opaque black, mask 0xFFFFFF with colour 0 gives 0, and mask 0xFFFFFF with
            // colour 0xFFFFFF gives opaque white.
            const uint32_t colour = pixels[i] & 0x00FFFFFFu;
            const bool opaque = (bits_[i] & 0x00FFFFFFu) == 0 || colour != 0;
            pixels[i] = opaque ? colour | 0xFF000000u : 0;
        }
    }
    // Each row starts on a byte of its own: 33 pixels take (33 + 7) / 8 = 5 bytes.
    const size_t rowBytes = (size_t(dw) + 7) / 8;
    drawn_.mask.resize(rowBytes * size_t(dh));
    for (int32_t row = 0; row < dh; ++row)
        alphaToMask(pixels + size_t(row) * size_t(dw), size_t(dw), kMaskThreshold,
                    drawn_.mask.data() + size_t(row) * rowBytes);
    return true;
}

bool CursorCapture::drawIcon(HCURSOR handle, int32_t dw, int32_t dh, UINT flags)
{
    // The surface is kept between drawings, and what lies under a shape shows through its
    // transparent parts, so the old picture has to go first.
    std::fill_n(bits_, size_t(dw) * size_t(dh), 0u);
    // GDI may batch its drawing; the flush completes it before bits_ is read directly.
    return DrawIconEx(dc_, 0, 0, handle, dw, dh, 0, nullptr, flags) && GdiFlush();
}

bool CursorCapture::prepareSurface(int32_t width, int32_t height)
{
    if (dc_ != nullptr && bitmap_ != nullptr && dibWidth_ == width && dibHeight_ == height)
        return true;
    releaseSurface();
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return false;
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (dc_ == nullptr)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr || bits == nullptr) {
        releaseSurface();
        return false;
    }
    // The DC's former bitmap is remembered because it must be selected back before the section can
    // be deleted.
    oldObject_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<uint32_t*>(bits);
    dibWidth_ = width;
    dibHeight_ = height;
    return true;
}

// Copes with a half-built surface, as prepareSurface leaves one on failure. The order matters: a
// bitmap cannot be deleted while it is selected into a DC. bits_ points into the section's memory
// and ends with it.
void CursorCapture::releaseSurface()
{
    if (dc_ != nullptr && oldObject_ != nullptr)
        SelectObject(dc_, oldObject_);
    if (bitmap_ != nullptr)
        DeleteObject(bitmap_);
    if (dc_ != nullptr)
        DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    oldObject_ = nullptr;
    bits_ = nullptr;
    dibWidth_ = 0;
    dibHeight_ = 0;
}

void CursorCapture::serve(size_t index, Image& image, std::vector<uint8_t>& mask, int32_t& hotX,
                          int32_t& hotY)
{
    // A swap moves just two entries: serving index 3 puts the former front at 3. Behind the front
    // the order is therefore only roughly that of last use.
    if (index != 0)
        std::swap(cache_[0], cache_[index]);
    CachedShape& entry = cache_[0];
    entry.stampNs = clock_.nowNs();
    copyShape(entry.image, image);
    mask = entry.mask;
    hotX = entry.hotX;
    hotY = entry.hotY;
}

void CursorCapture::serveBlank(Image& image, std::vector<uint8_t>& mask, int32_t& hotX,
                               int32_t& hotY)
{
    // Made at the first need and kept; one pixel needs a single mask byte, and 0 leaves its bit
    // clear.
    if (blank_.isEmpty()) {
        blank_.allocate(1, 1, kFrameFormat);
        blankMask_.assign(1, 0);
    }
    copyShape(blank_, image);
    mask = blankMask_;
    hotX = 0;
    hotY = 0;
}

} // namespace Vonari
