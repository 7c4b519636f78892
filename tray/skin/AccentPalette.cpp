/*
 * Reads the user's seven accent shades from the registry, accepts them only if the record is long
 * enough and no shade is lighter than the one before it, and hands them on accent first.
 */
#include "skin/AccentPalette.h"

#include "base/WideString.h"
#include "skin/WindowFrame.h"

#include <windows.h>
#include <winreg.h>

#include <array>
#include <cstdint>

namespace Vonari {

namespace {

constexpr int kShades = 7;
constexpr DWORD kLargestRecord = 64;
constexpr DWORD kSmallestRecord = 4 * kShades;
const QColor kOrange(255, 136, 0);

} // namespace

AccentPalette accentPalette(const QColor& fallback)
{
    std::array<uint8_t, kLargestRecord> bytes{};
    DWORD size = kLargestRecord;
    // A record longer than the buffer fails the read.
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, W("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent"),
        W("AccentPalette"), RRF_RT_REG_BINARY, nullptr, bytes.data(), &size);
    std::array<QColor, kShades> stored;
    bool valid = status == ERROR_SUCCESS && size >= kSmallestRecord;
    // Each shade takes four bytes, the first three being red, green and blue, so shade 3 starts at
    // byte 12; the first shade out of order ends the loop with valid false.
    for (int i = 0; valid && i < kShades; ++i) {
        stored[i] = QColor(bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2]);
        // The record runs from the lightest to the darkest.
        valid = i == 0 || stored[i].lightness() <= stored[i - 1].lightness();
    }
    if (!valid) {
        const QColor shade = beforeWindows10() ? kOrange : fallback;
        return {shade, shade, shade, shade, shade, shade, shade, false};
    }
    // The middle shade is the accent; the lighter ones run back from it to stored[0].
    return {stored[3], stored[2], stored[1], stored[0], stored[4], stored[5], stored[6], true};
}

} // namespace Vonari
