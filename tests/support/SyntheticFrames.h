#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// Frame-format pictures for encoder tests, the same on every run.

inline void setFramePixel(Image& image, int32_t x, int32_t y, uint32_t bgrx)
{
    uint8_t* p = image.data() + image.stride() * size_t(y) + size_t(x) * 4;
    p[0] = uint8_t(bgrx);
    p[1] = uint8_t(bgrx >> 8);
    p[2] = uint8_t(bgrx >> 16);
    p[3] = uint8_t(bgrx >> 24);
}

inline Image flatFrame(int32_t width, int32_t height, uint32_t bgrx)
{
    Image image;
    image.allocate(width, height, kFrameFormat);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            setFramePixel(image, x, y, bgrx);
    }
    return image;
}

// One step of the pictures' random numbers; returns the new state, whose high bits are the most
// random.
inline uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// The same bytes for the same seed on every run.
inline void fillNoise(uint8_t* bytes, size_t count, uint32_t seed)
{
    uint32_t state = seed;
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(nextRandom(state) >> 24);
}

// Every byte random, the fourth one included.
inline Image noiseFrame(int32_t width, int32_t height, uint32_t seed = 1)
{
    Image image;
    image.allocate(width, height, kFrameFormat);
    fillNoise(image.data(), image.byteCount(), seed);
    return image;
}

// What a desktop shows: flat panels in a few colours, checkered cells, ramps, and small
// glyph-like marks of one or two pixels on them.
inline Image busyFrame(int32_t width, int32_t height)
{
    constexpr uint32_t kPanels[] = {0x00F0F0F0, 0x002060A0, 0x00FFFFFF, 0x00303030, 0x00C08040};
    Image image;
    image.allocate(width, height, kFrameFormat);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t cellX = x / 24;
            const int32_t cellY = y / 20;
            uint32_t colour = kPanels[(cellX * 3 + cellY * 5) % 5];
            if ((cellX + cellY) % 4 == 1)
                colour = ((x / 3 + y / 3) % 2) ? 0x00000000 : 0x00E0E0E0;
            else if ((cellX + cellY) % 4 == 3)
                colour = uint32_t(x * 255 / width) << 16 | uint32_t(y * 255 / height) << 8
                    | uint32_t((x + y) & 0xFF);
            const uint32_t glyph = uint32_t(x * 7 + y * 13) * 2654435761u;
            if ((glyph >> 27) == 0)
                colour = 0x00101010 + (glyph & 0x00070707);
            setFramePixel(image, x, y, colour);
        }
    }
    return image;
}

// Smooth ramps with a little noise on every sample, as a photograph has.
inline Image photoFrame(int32_t width, int32_t height)
{
    Image image;
    image.allocate(width, height, kFrameFormat);
    uint32_t state = 7;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const auto noisy = [&](int32_t value) {
                return uint32_t(std::clamp(value + int32_t(nextRandom(state) >> 29) - 4, 0, 255));
            };
            const int32_t r = x * 255 / width;
            const int32_t g = y * 255 / height;
            const int32_t b = 128 + ((x - width / 2) * (y - height / 2)) / (width * 4);
            setFramePixel(image, x, y, noisy(r) << 16 | noisy(g) << 8 | noisy(b));
        }
    }
    return image;
}

// A photograph on the left half, one flat colour on the right: tiles of both kinds.
inline Image photoAndFlatFrame(int32_t width, int32_t height)
{
    Image frame = photoFrame(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = width / 2; x < width; ++x)
            setFramePixel(frame, x, y, 0x204060);
    }
    return frame;
}

// A flat frame with count marks of one pixel in two other colours, at places the same on
// every run.
inline Image sparseMarksFrame(int32_t width, int32_t height, int count)
{
    Image frame = flatFrame(width, height, 0x00102030);
    uint32_t state = 5;
    for (int i = 0; i < count; ++i) {
        const uint32_t r = nextRandom(state) >> 8;
        const uint32_t x = r % uint32_t(width);
        const uint32_t y = (r / uint32_t(width)) % uint32_t(height);
        setFramePixel(frame, int32_t(x), int32_t(y), i % 3 ? 0x00A0B0C0 : 0x00405060);
    }
    return frame;
}

// Rectangles of odd sizes in a frame of that size, at least 197 x 73, some at its edges.
inline std::vector<Rect> oddRects(int32_t width, int32_t height)
{
    return {
        {0, 0, 1, 1},
        {0, width - 1, height, width},
        {height - 1, 1, height, width - 1},
        {5, 3, 5 + 37, 3 + 129},
        {height - 17, width - 61, height, width},
        {70, 140, 73, 197},
    };
}

} // namespace Vonari
