/*
 * Turns the forced-format choice and the dithering flag into one of three constant records, each
 * pairing a pixel format with its two messages. The records have static lifetime, so callers may
 * keep the pointer and must not free it.
 */
#include "core/ForcedFormat.h"

namespace Vonari {

namespace {

constexpr PixelFormat kRgb555{16, 15, 0, 1, 31, 31, 31, 10, 5, 0, {}};
constexpr PixelFormat kRgb222{8, 6, 0, 1, 3, 3, 3, 4, 2, 0, {}};

constexpr ForcedFormat kRgb555Forced{kRgb555, "    advertising 15-bit color in 16bpp (-Q flag)",
                                     "    overriding to 15-bit color in 16bpp (-Q flag)"};
constexpr ForcedFormat kRgb222Forced{kRgb222, "    advertising 6-bit color in 8bpp (-Q ! flag)",
                                     "    overriding to 8bpp (-Q ! flag)"};
// Same pixel format as the plain 8-bit entry; only the messages differ.
constexpr ForcedFormat kRgb222Dithered{
    kRgb222, "    advertising 6-bit color with Bayer dithering in 8bpp (-Q @ flag)",
    "    overriding to 8bpp with Bayer dithering (-Q @ flag)"};

} // namespace

const ForcedFormat* forcedFormat(ForceFormat choice, bool dither)
{
    switch (choice) {
    case ForceFormat::None:
        return nullptr;
    case ForceFormat::Rgb555:
        return &kRgb555Forced;
    case ForceFormat::Rgb222:
        return dither ? &kRgb222Dithered : &kRgb222Forced;
    }
    // A value matching no case counts as None.
    return nullptr;
}

} // namespace Vonari
