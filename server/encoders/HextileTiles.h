#pragma once

#include "base/Image.h"
#include "base/Rect.h"
#include "encoders/HextileTileScan.h"
#include "encoders/StoredPixel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vonari {

// The tile coding of encoding 5, shared by the encoders that send its tiles: the tile loop,
// the colours the client is believed to remember, and the bytes of each tile.

enum HextileSubencoding : uint8_t
{
    kHextileRaw = 1,
    kHextileBackgroundSpecified = 2,
    kHextileForegroundSpecified = 4,
    kHextileAnySubrects = 8,
    kHextileSubrectsColoured = 16,
};

// The colours the client holds from the rectangle's previous tiles.
struct HextileRemembered
{
    bool hasBackground = false;
    bool hasForeground = false;
    uint32_t background = 0;
    uint32_t foreground = 0;
};

constexpr int kHextileTile = HextileTileScan::kTileSize;

// One tile as it goes out: the subencoding byte and at most a raw tile's pixels. A tile that
// is not raw is always smaller, since one whose whole non-raw form would not be goes raw.
using HextileTileBytes = std::array<uint8_t, 1 + kHextileTile * kHextileTile * 4>;

// Writes the non-raw tile the scan found into out; answers its length, or 0 when it is to go
// raw instead. Updates what the client is believed to remember.
template <int Bytes>
size_t describeHextileTile(const HextileTileScan& scan, HextileRemembered& remembered,
                           HextileTileBytes& out)
{
    if (scan.kind == HextileTileScan::Raw)
        return 0;
    const bool coloured = scan.kind == HextileTileScan::Coloured;
    int subrects = 0; // the ones not of the background colour: the background covers the rest
    for (int i = 0; i < scan.subrectCount; ++i)
        subrects += scan.subrectColours[size_t(i)] != scan.background;
    const int subrectData = scan.kind == HextileTileScan::Solid ? 0
        : coloured                                              ? subrects * (Bytes + 2) + 1
                                                                : subrects * 2 + 1;

    uint8_t subencoding = scan.kind;
    if (!remembered.hasBackground || remembered.background != scan.background
        || scan.subrectCount == 0)
        subencoding |= kHextileBackgroundSpecified;
    if (scan.kind == HextileTileScan::Mono
        && (!remembered.hasForeground || remembered.foreground != scan.foreground))
        subencoding |= kHextileForegroundSpecified;

    // The colours the tile specifies count against the raw form too: at 32 bits per pixel a
    // coloured tile's subrectangle data alone can be a few bytes short of the raw pixels.
    const int specifiedColours = ((subencoding & kHextileBackgroundSpecified) ? Bytes : 0)
        + ((subencoding & kHextileForegroundSpecified) ? Bytes : 0);
    if (specifiedColours + subrectData >= scan.width * scan.height * Bytes)
        return 0;

    remembered.hasBackground = true;
    remembered.background = scan.background;
    if (coloured) {
        remembered.hasForeground = false;
    } else if (scan.kind == HextileTileScan::Mono) {
        remembered.hasForeground = true;
        remembered.foreground = scan.foreground;
    }

    uint8_t* at = out.data();
    *at++ = subencoding;
    if (subencoding & kHextileBackgroundSpecified) {
        StoredPixel<Bytes>::write(at, scan.background);
        at += Bytes;
    }
    if (subencoding & kHextileForegroundSpecified) {
        StoredPixel<Bytes>::write(at, scan.foreground);
        at += Bytes;
    }
    if (subencoding & kHextileAnySubrects) {
        *at++ = uint8_t(subrects);
        for (int i = 0; i < scan.subrectCount; ++i) {
            const uint32_t colour = scan.subrectColours[size_t(i)];
            if (colour == scan.background)
                continue;
            if (coloured) {
                StoredPixel<Bytes>::write(at, colour);
                at += Bytes;
            }
            *at++ = scan.subrectPositions[size_t(i)][0];
            *at++ = scan.subrectPositions[size_t(i)][1];
        }
    }
    return size_t(at - out.data());
}

// Codes the tiles of rect, row of tiles by row of tiles, each left to right, and hands each
// to writeTile(const uint8_t* bytes, size_t length) in its encoding 5 form: the subencoding
// byte first, a raw tile as the byte 1 and its pixels. image holds rect in the client format.
template <int Bytes, typename WriteTile>
void forEachHextileTile(const Rect& rect, const Image& image, WriteTile&& writeTile)
{
    const uint32_t mask = storedColourMask<Bytes>(image.format);
    const size_t stride = image.stride();
    HextileTileScan scan(Bytes);
    HextileTileBytes tile;
    HextileRemembered remembered;
    for (int32_t top = rect.top; top < rect.bottom; top += kHextileTile) {
        const int height = std::min(kHextileTile, rect.bottom - top);
        for (int32_t left = rect.left; left < rect.right; left += kHextileTile) {
            const int width = std::min(kHextileTile, rect.right - left);
            const uint8_t* origin = image.data() + size_t(top) * stride + size_t(left) * Bytes;
            scan.load<Bytes>(origin, stride, width, height, mask);
            scan.scan();
            size_t length = describeHextileTile<Bytes>(scan, remembered, tile);
            if (length == 0) {
                // Raw tiles go out as the translator stored them; the client then holds no
                // colour from them.
                tile[0] = kHextileRaw;
                const size_t rowBytes = size_t(width) * Bytes;
                for (int y = 0; y < height; ++y)
                    std::memcpy(tile.data() + 1 + size_t(y) * rowBytes,
                                origin + size_t(y) * stride, rowBytes);
                length = 1 + size_t(height) * rowBytes;
                remembered = HextileRemembered{};
            }
            writeTile(static_cast<const uint8_t*>(tile.data()), length);
        }
    }
}

} // namespace Vonari
