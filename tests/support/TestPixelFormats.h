#pragma once

#include "base/PixelFormat.h"

namespace Vonari {

// Client pixel formats that tests across the tree ask for; a format that one test alone needs
// for its own point stays in that test.
//
// Fields: bpp, depth, big-endian, true colour, maxima R G B, shifts R G B. A 24- or 32-bit name
// lists the channels from the lowest shift up, as a little-endian pixel lies in memory; an 8- or
// 16-bit name lists them from the top bits down, followed by their widths.

// Also what libvncclient decodes into for the default VncFormat.
inline constexpr PixelFormat kRgbx{32, 24, 0, 1, 255, 255, 255, 0, 8, 16, {}};
inline constexpr PixelFormat kRgbxBig{32, 24, 1, 1, 255, 255, 255, 0, 8, 16, {}};
inline constexpr PixelFormat kBgrxBig{32, 24, 1, 1, 255, 255, 255, 16, 8, 0, {}};
inline constexpr PixelFormat kRgb24{24, 24, 0, 1, 255, 255, 255, 0, 8, 16, {}};
inline constexpr PixelFormat kRgb24Big{24, 24, 1, 1, 255, 255, 255, 0, 8, 16, {}};
inline constexpr PixelFormat kBgr24{24, 24, 0, 1, 255, 255, 255, 16, 8, 0, {}};
inline constexpr PixelFormat kRgb565{16, 16, 0, 1, 31, 63, 31, 11, 5, 0, {}};
inline constexpr PixelFormat kRgb565Big{16, 16, 1, 1, 31, 63, 31, 11, 5, 0, {}};
inline constexpr PixelFormat kRgb555{16, 15, 0, 1, 31, 31, 31, 10, 5, 0, {}};
inline constexpr PixelFormat kRgb555Big{16, 15, 1, 1, 31, 31, 31, 10, 5, 0, {}};
inline constexpr PixelFormat kRgb332{8, 8, 0, 1, 7, 7, 3, 5, 2, 0, {}};
inline constexpr PixelFormat kBgr233{8, 8, 0, 1, 7, 7, 3, 0, 3, 6, {}};
inline constexpr PixelFormat kRgb222{8, 6, 0, 1, 3, 3, 3, 4, 2, 0, {}};

// Grey formats carry the level in the red field alone.
inline constexpr PixelFormat kGrey8{8, 8, 0, 1, 255, 0, 0, 0, 0, 0, {}};
// A 4-bit level in the top half of the byte.
inline constexpr PixelFormat kGrey8HighNibble{8, 4, 0, 1, 15, 0, 0, 4, 0, 0, {}};

// The client formats libvncclient can decode, each with a name for test traces.
struct NamedClientFormat
{
    const char* name;
    PixelFormat format;
};

inline constexpr NamedClientFormat kDecodableClientFormats[] = {
    {"BGRX", kFrameFormat},
    {"RGBX big-endian", kRgbxBig},
    {"BGRX big-endian", kBgrxBig},
    {"RGB565", kRgb565},
    {"RGB565 big-endian", kRgb565Big},
    {"RGB555", kRgb555},
    {"RGB555 big-endian", kRgb555Big},
    {"BGR233", kBgr233},
};

} // namespace Vonari
