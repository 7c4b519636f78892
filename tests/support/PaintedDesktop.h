#pragma once

#include "support/SyntheticFrames.h"

#include <sim/Displays.h>
#include <sim/Dxgi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Vonari {

// Presents noise from the seed as the display's whole desktop; its bytes as stored, BGRA rows
// top first.
inline std::vector<uint8_t> paintDesktop(const char16_t* name, int32_t width, int32_t height,
                                         uint32_t seed)
{
    std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    fillNoise(pixels.data(), pixels.size(), seed);
    sim::presentDesktop(name, {pixels, {}, {}});
    return pixels;
}

// A display at (x, 0) of that size, the primary when at 0; its desktop is still unpainted.
inline void addDisplayAt(const char16_t* name, LONG x, int32_t width, int32_t height,
                         DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY)
{
    sim::Display display;
    display.deviceName = name;
    display.x = x;
    display.width = DWORD(width);
    display.height = DWORD(height);
    display.primary = x == 0;
    display.rotation = rotation;
    sim::addDisplay(display);
}

// An upright display at (x, 0), the primary when at 0, with its desktop painted so.
inline std::vector<uint8_t> addPaintedDisplay(const char16_t* name, LONG x, int32_t width,
                                              int32_t height, uint32_t seed)
{
    addDisplayAt(name, x, width, height);
    return paintDesktop(name, width, height, seed);
}

// The pixel at (x, y) of packed BGRA rows of that width.
inline uint32_t packedPixel(const std::vector<uint8_t>& packed, int32_t width, int32_t x,
                            int32_t y)
{
    uint32_t pixel = 0;
    std::memcpy(&pixel, packed.data() + (std::size_t(y) * std::size_t(width) + x) * 4, 4);
    return pixel;
}

} // namespace Vonari
