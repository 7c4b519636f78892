#pragma once

#include <algorithm>
#include <cstdint>

namespace Vonari {

// A pixel rectangle; bottom and right are exclusive. Field order matches the capture sources,
// which hand their changed rectangles over in this form.
struct Rect
{
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;

    constexpr int32_t width() const { return right - left; }
    constexpr int32_t height() const { return bottom - top; }
    constexpr bool isEmpty() const { return left >= right || top >= bottom; }
    constexpr int64_t area() const { return int64_t(right - left) * int64_t(bottom - top); }

    constexpr Rect intersected(const Rect& other) const
    {
        return {std::max(top, other.top), std::max(left, other.left),
                std::min(bottom, other.bottom), std::min(right, other.right)};
    }

    // Touching edges do not meet.
    constexpr bool intersects(const Rect& other) const { return !intersected(other).isEmpty(); }

    // Bounding box; an empty operand does not stretch it.
    constexpr Rect united(const Rect& other) const
    {
        if (isEmpty())
            return other;
        if (other.isEmpty())
            return *this;
        return {std::min(top, other.top), std::min(left, other.left),
                std::max(bottom, other.bottom), std::max(right, other.right)};
    }

    constexpr bool contains(const Rect& other) const
    {
        return other.left >= left && other.top >= top && other.right <= right
            && other.bottom <= bottom;
    }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

} // namespace Vonari
