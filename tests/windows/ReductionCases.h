#pragma once

// The fits, texture formats and pictures on which the GPU reducer's shader, run for real or as
// its twin, must give the plain reference fit's bytes, which the CPU fit gives too.

#include "base/Image.h"
#include "encoders/ColorSIMD.h"
#include "windows/FitReference.h"

#include <dxgiformat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Vonari {

struct ReductionCase
{
    const char* name;
    const char* testName;
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t outWidth;
    int32_t outHeight;
};

inline constexpr ReductionCase kReductionCases[] = {
    {"desktop 4K letterboxed into the panel", "Desktop4K", 3840, 2160, 1584, 1184},
    {"full HD letterboxed into the panel", "FullHd", 1920, 1080, 1584, 1184},
    {"a little larger: the middle cut out", "Cropped", 1600, 1200, 1584, 1184},
    {"half the size: every pixel doubled", "Doubled", 792, 592, 1584, 1184},
    {"smaller and flatter: enlarged bilinearly", "Bilinear", 1000, 500, 1584, 1184},
    {"odd sizes averaged", "OddArea", 1283, 719, 1001, 633},
    {"odd sizes enlarged", "OddBilinear", 333, 187, 1001, 633},
    {"over 16 source pixels an output pixel", "BeyondSixteenTaps", 3840, 2160, 100, 60},
    {"one pixel", "OnePixel", 1, 1, 16, 9},
};

inline std::string reductionCaseName(int index)
{
    return kReductionCases[index].testName;
}

inline constexpr DXGI_FORMAT kReductionFormats[] = {
    DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM};

enum class ReductionPicture { Random, Structured, Translucent };

// BGRA, packed rows, opaque as a desktop mostly is. Structured: gradients in the three channels,
// lines one pixel wide every 7 columns and 5 rows, and a sharp-edged block in the middle.
// Translucent: random in all four bytes, as a surface whose fourth byte means nothing may be.
inline std::vector<uint8_t> reductionPicture(ReductionPicture kind, int32_t width, int32_t height,
                                             uint32_t seed)
{
    std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            if (kind == ReductionPicture::Translucent) {
                const uint32_t value = random();
                std::memcpy(pixel, &value, 4);
                continue;
            }
            if (kind == ReductionPicture::Random) {
                const uint32_t value = random();
                std::memcpy(pixel, &value, 3);
            } else {
                const bool line = x % 7 == 3 || y % 5 == 2;
                const bool block = x > width / 3 && x < width * 2 / 3 && y > height / 3
                                   && y < height * 2 / 3;
                pixel[0] = uint8_t(x * 255 / std::max(width - 1, 1));
                pixel[1] = uint8_t(y * 255 / std::max(height - 1, 1));
                pixel[2] = line ? 255 : block ? 16 : uint8_t((x + y) & 0xFF);
            }
            pixel[3] = 255;
        }
    }
    return pixels;
}

// The picture as a texture of that format holds it.
inline std::vector<uint8_t> textureBytes(const std::vector<uint8_t>& bgra, DXGI_FORMAT format)
{
    if (format != DXGI_FORMAT_R8G8B8A8_UNORM)
        return bgra;
    std::vector<uint8_t> rgba(bgra.size());
    swapRedBlue(bgra.data(), rgba.data(), bgra.size() / 4);
    return rgba;
}

// What the fit makes of the picture in an output of that size, by the plain reference: BGRX
// rows.
inline Image cpuFitted(const std::vector<uint8_t>& bgra, const ReductionCase& fit)
{
    return referenceFit(bgra.data(), fit.srcWidth, fit.srcHeight, fit.outWidth, fit.outHeight);
}

// The grey output of the same fit: one byte a pixel, scaled first and converted second.
inline std::vector<uint8_t> greyReference(const Image& fitted)
{
    std::vector<uint8_t> grey(std::size_t(fitted.width) * std::size_t(fitted.height));
    const uint8_t* pixel = fitted.data();
    for (uint8_t& value : grey) {
        value = uint8_t((77 * pixel[2] + 150 * pixel[1] + 29 * pixel[0]) >> 8);
        pixel += 4;
    }
    return grey;
}

// Each picture kind in each texture format, with the CPU fit the reduction must equal:
// check(texture bytes, format, expected BGRX image), under a trace naming the input.
template <typename Check>
void forEachReductionInput(const ReductionCase& fit, uint32_t seed, Check check)
{
    for (const ReductionPicture kind : {ReductionPicture::Random, ReductionPicture::Structured,
                                        ReductionPicture::Translucent}) {
        const std::vector<uint8_t> picture =
            reductionPicture(kind, fit.srcWidth, fit.srcHeight, seed++);
        const Image want = cpuFitted(picture, fit);
        for (const DXGI_FORMAT format : kReductionFormats) {
            constexpr const char* kKinds[] = {", random", ", structured", ", translucent"};
            SCOPED_TRACE(std::string(fit.name) + ", format " + std::to_string(format) +
                         kKinds[int(kind)]);
            check(textureBytes(picture, format), format, want);
        }
    }
}

// Empty when equal; else where the first difference is.
inline std::string firstReductionDifference(const uint8_t* got, const uint8_t* want,
                                            std::size_t rowBytes, int32_t rows,
                                            int32_t bytesPerPixel)
{
    for (int32_t y = 0; y < rows; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const std::size_t at = std::size_t(y) * rowBytes + i;
            if (got[at] != want[at])
                return "pixel (" + std::to_string(i / std::size_t(bytesPerPixel)) + ", " +
                       std::to_string(y) + ") byte " +
                       std::to_string(i % std::size_t(bytesPerPixel)) + ": " +
                       std::to_string(got[at]) + " instead of " + std::to_string(want[at]);
        }
    }
    return {};
}

} // namespace Vonari
