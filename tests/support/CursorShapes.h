#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace Vonari {

// A cursor shape of width x height pixels written 0xAARRGGBB, which lie in memory as the frame
// format's B, G, R, A.
inline Image shapeImage(int32_t width, int32_t height, std::initializer_list<uint32_t> argb)
{
    EXPECT_EQ(argb.size(), size_t(width) * size_t(height));
    Image image;
    image.allocate(width, height, kFrameFormat);
    std::memcpy(image.data(), std::data(argb), argb.size() * sizeof(uint32_t));
    return image;
}

// Opaque red beside opaque blue over two rows, shown where the mask says 1 0 / 0 1; rescaled,
// its middle columns blend the two colours.
inline Image redBesideBlue()
{
    return shapeImage(2, 2, {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF});
}
inline const std::vector<uint8_t> kRedBesideBlueMask{0x80, 0x40};

} // namespace Vonari
