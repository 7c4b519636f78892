/*
 * Keeps levels and flags in two arrays of the same layout, with pixel (x, y) at y * width + x. A
 * level means something only while its flag is 1: learn sets both, markUnknown clears the flag
 * alone, and copy moves both. read does not look at the flags, so a caller that needs the client's
 * real levels asks isKnown first.
 */
#include "encoders/GrayModel.h"

#include <algorithm>
#include <cstring>

namespace Vonari {

void GrayModel::reset(int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    // A negative size counts as 0, since casting it to size_t would give a huge number.
    const size_t pixels = size_t(std::max(newWidth, 0)) * size_t(std::max(newHeight, 0));
    plane.assign(pixels, 0);
    known.assign(pixels, 0);
}

bool GrayModel::isKnown(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    // The sums are made in 64 bits, so that a large x plus w cannot overflow and pass as inside.
    if (plane.empty() || x < 0 || y < 0 || int64_t(x) + w > width || int64_t(y) + h > height)
        return false;
    for (int32_t row = y; row < y + h; ++row) {
        const uint8_t* flags = known.data() + size_t(row) * size_t(width) + size_t(x);
        if (std::find(flags, flags + w, uint8_t(0)) != flags + w)
            return false;
    }
    return true;
}

void GrayModel::markUnknown(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const int32_t left = std::max(x, 0);
    // With x = -3 and w = 10 the columns cleared are 0 to 6.
    const int32_t right = int32_t(std::min<int64_t>(int64_t(x) + w, width));
    const int32_t top = std::max(y, 0);
    const int32_t bottom = int32_t(std::min<int64_t>(int64_t(y) + h, height));
    for (int32_t row = top; row < bottom && left < right; ++row)
        std::memset(known.data() + size_t(row) * size_t(width) + size_t(left), 0,
                    size_t(right - left));
}

void GrayModel::learn(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* levels)
{
    const int32_t left = std::max(x, 0);
    const int32_t right = int32_t(std::min<int64_t>(int64_t(x) + w, width));
    if (left >= right)
        return;
    for (int32_t i = 0; i < h; ++i) {
        const int32_t row = y + i;
        if (row < 0 || row >= height)
            continue;
        const size_t at = size_t(row) * size_t(width) + size_t(left);
        // The source skips the columns cut off at the left: with x = -3, left is 0 and each row is
        // read from its fourth level on.
        std::memcpy(plane.data() + at, levels + size_t(i) * size_t(w) + size_t(left - x),
                    size_t(right - left));
        std::memset(known.data() + at, 1, size_t(right - left));
    }
}

void GrayModel::copy(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t w,
                     int32_t h)
{
    const auto inside = [&](int32_t x, int32_t y) {
        return int64_t(x) + w <= width && int64_t(y) + h <= height;
    };
    if (plane.empty() || w <= 0 || h <= 0 || srcX < 0 || srcY < 0 || dstX < 0 || dstY < 0
        || !inside(srcX, srcY) || !inside(dstX, dstY))
        return;
    // Rows go from the bottom up when moving down, so that no row is read after it was written.
    const bool upwards = dstY > srcY;
    for (int32_t i = 0; i < h; ++i) {
        // With h = 3 a move down takes rows 2, 1, 0, any other move 0, 1, 2.
        const int32_t r = upwards ? h - 1 - i : i;
        const size_t from = size_t(srcY + r) * size_t(width) + size_t(srcX);
        const size_t to = size_t(dstY + r) * size_t(width) + size_t(dstX);
        // memmove, because the two spans can overlap within one row when the area moves sideways.
        std::memmove(plane.data() + to, plane.data() + from, size_t(w));
        std::memmove(known.data() + to, known.data() + from, size_t(w));
    }
}

// Nothing is clipped or checked here: the area must lie inside the model, which a true isKnown for
// a non-empty area ensures.
void GrayModel::read(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) const
{
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(out + size_t(row) * size_t(w),
                    plane.data() + size_t(y + row) * size_t(width) + size_t(x), size_t(w));
}

} // namespace Vonari
