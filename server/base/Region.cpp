#include "base/Region.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace Vonari {

namespace {

constexpr bool isNear(const Rect& a, const Rect& b)
{
    constexpr int32_t reach = Region::kMergeReach;
    return a.left <= b.right + reach && b.left <= a.right + reach && a.top <= b.bottom + reach
        && b.top <= a.bottom + reach;
}

} // namespace

void Region::appendOutside(const Rect& rect, const Rect& hole, std::vector<Rect>& out)
{
    if (rect.isEmpty())
        return;
    const Rect i = rect.intersected(hole);
    if (i.isEmpty()) {
        out.push_back(rect);
        return;
    }
    const Rect pieces[] = {
        {rect.top, rect.left, i.top, rect.right},
        {i.bottom, rect.left, rect.bottom, rect.right},
        {i.top, rect.left, i.bottom, i.left},
        {i.top, i.right, i.bottom, rect.right},
    };
    for (const Rect& piece : pieces) {
        if (!piece.isEmpty())
            out.push_back(piece);
    }
}

void Region::add(const Rect& rect)
{
    rects.push_back(rect);
    compactIfDue();
}

void Region::compactIfDue()
{
    if (rects.size() < compactAt)
        return;
    coalesce(true);
    coalesce(false);
    compactAt = std::max(kCompactionThreshold, 2 * rects.size());
}

void Region::coalesce(bool vertical)
{
    if (rects.size() < 2)
        return;

    // The sort axis first, the other one breaking ties.
    const auto sortKey = [vertical](const Rect& r) {
        return vertical ? std::pair(r.top, r.left) : std::pair(r.left, r.top);
    };
    std::sort(rects.begin(), rects.end(),
              [&](const Rect& a, const Rect& b) { return sortKey(a) < sortKey(b); });
    keep.assign(rects.size(), 1);

    for (size_t i = 0; i < rects.size(); ++i) {
        if (!keep[i])
            continue;
        for (size_t j = i + 1; j < rects.size(); ++j) {
            if (!keep[j])
                continue;
            const Rect& a = rects[i];
            const Rect& b = rects[j];
            // Sorted along the axis, nothing after b can come within reach either.
            if (vertical ? b.top > a.bottom + kMergeReach : b.left > a.right + kMergeReach)
                break;
            if (!isNear(a, b))
                continue;
            const Rect merged = a.united(b);
            const int64_t summed = a.area() + b.area();
            if ((merged.area() - summed) * 100 < summed * mergeSlackPercent) {
                rects[i] = merged;
                keep[j] = 0;
            }
        }
    }
    compact();
}

void Region::compact()
{
    size_t kept = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        if (i >= keep.size() || keep[i])
            rects[kept++] = rects[i];
    }
    rects.resize(kept);
}

void Region::cap()
{
    if (rects.size() >= 2) {
        coalesce(true);
        coalesce(false);
    }
    if (rects.size() <= kCapLimit)
        return;

    const auto largestKept = rects.begin() + (kCapLimit - 1);
    std::partial_sort(rects.begin(), largestKept, rects.end(),
                      [](const Rect& a, const Rect& b) { return a.area() > b.area(); });
    Rect rest;
    for (auto it = largestKept; it != rects.end(); ++it)
        rest = rest.united(*it);
    rects.erase(largestKept, rects.end());

    // Kept rectangles that meet the bounding box are folded into it, so that their pixels are
    // not sent twice; each fold can make it meet more.
    bool grew = true;
    while (grew) {
        grew = false;
        size_t kept = 0;
        for (const Rect& rect : rects) {
            if (rect.intersects(rest)) {
                rest = rest.united(rect);
                grew = true;
            } else {
                rects[kept++] = rect;
            }
        }
        rects.resize(kept);
    }
    if (!rest.isEmpty())
        rects.push_back(rest);
}

void Region::clear()
{
    rects.clear();
    compactAt = kCompactionThreshold;
    if (rects.capacity() > kRetainedCapacity)
        std::vector<Rect>().swap(rects);
}

void Region::makeDisjoint(std::vector<Rect>& list, std::vector<Rect>& scratch)
{
    scratch.assign(list.begin(), list.end());
    list.clear();
    for (size_t i = 0; i < scratch.size(); ++i) {
        const Rect rect = scratch[i];
        if (rect.isEmpty())
            continue;
        // The rectangle's pieces sit at the end of the list while they are cut.
        const size_t first = list.size();
        list.push_back(rect);
        for (size_t j = 0; j < i && list.size() > first; ++j) {
            const Rect earlier = scratch[j];
            if (!rect.intersects(earlier))
                continue;
            const size_t cut = list.size();
            for (size_t k = first; k < cut; ++k)
                appendOutside(Rect(list[k]), earlier, list);
            list.erase(list.begin() + ptrdiff_t(first), list.begin() + ptrdiff_t(cut));
        }
    }
}

void Region::keepLargest(std::vector<Rect>& list, size_t count, std::vector<Rect>& carried)
{
    if (list.size() <= count)
        return;
    const auto kept = list.begin() + ptrdiff_t(count);
    std::partial_sort(list.begin(), kept, list.end(),
                      [](const Rect& a, const Rect& b) { return a.area() > b.area(); });
    carried.insert(carried.end(), kept, list.end());
    list.erase(kept, list.end());
}

Region Region::subtract(const Region& other) const
{
    Region result;
    std::vector<Rect> pieces;
    std::vector<Rect> remaining;
    for (const Rect& p : rects) {
        pieces.assign(1, p);
        for (const Rect& s : other.rects) {
            remaining.clear();
            for (const Rect& q : pieces)
                appendOutside(q, s, remaining);
            pieces.swap(remaining);
            if (pieces.empty())
                break;
        }
        for (const Rect& piece : pieces) {
            if (!piece.isEmpty())
                result.add(piece);
        }
    }
    return result;
}

} // namespace Vonari
