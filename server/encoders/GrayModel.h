#pragma once

#include <cstdint>
#include <vector>

namespace Vonari {

// The client's grey screen as the server believes it: a level per pixel, and per pixel whether
// that level is exactly what the client holds. Empty until the first tile set.
struct GrayModel
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> plane; // width x height levels, row by row
    std::vector<uint8_t> known; // width x height flags: 1 = plane holds the client's level

    // Takes that size with every pixel unknown.
    void reset(int32_t newWidth, int32_t newHeight);
    // False for an empty model or an area reaching outside it; else whether every pixel of the
    // area is known.
    bool isKnown(int32_t x, int32_t y, int32_t w, int32_t h) const;
    // Forgets the area, clipped to the model.
    void markUnknown(int32_t x, int32_t y, int32_t w, int32_t h);
    // The client now holds levels (w x h, row by row) at (x, y): rows inside the model, columns
    // clipped to it, become known.
    void learn(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* levels);
    // The client copies the area from (srcX, srcY) to (dstX, dstY); overlapping areas are safe.
    // Nothing happens for an empty model, a negative coordinate or an area reaching outside it.
    void copy(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t w, int32_t h);
    // The model's levels of the area, row by row, into out (w x h bytes).
    void read(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) const;
};

} // namespace Vonari
