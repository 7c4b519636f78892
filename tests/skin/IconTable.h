#pragma once

#include <QList>

#include <array>

namespace Vonari {

// The code points the program carries an outline for.
constexpr std::array<int, 23> kOutlinedCodePoints = {
    0xE706, 0xE713, 0xE765, 0xE76C, 0xE790, 0xE7BA, 0xE7E8, 0xE7F4, 0xE839, 0xE8AB, 0xE8B0, 0xE8BB,
    0xE8C8, 0xE8CB, 0xE921, 0xE922, 0xE923, 0xE962, 0xE9A6, 0xE9CA, 0xE9D9, 0xEC4A, 0xF0E3,
};

// The pictures the windows load from the resource root.
constexpr std::array<const char*, 17> kPictureNames = {
    "ic_gear",  "ic_close",       "ic_sun",    "ic_ember",  "ic_mirror", "ic_extend",
    "ic_screen", "ic_brand",      "ic_zoom",   "ic_zoom_border", "ic_swoosh", "ic_ambrel",
    "ic_kv4",   "ic_zoom0",       "ic_zoom1",  "ic_zoom2",  "ic_zoom3",
};

inline QList<int> outlinedCodePoints()
{
    return QList<int>(kOutlinedCodePoints.begin(), kOutlinedCodePoints.end());
}

} // namespace Vonari
