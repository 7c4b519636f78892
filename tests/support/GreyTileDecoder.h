#pragma once

#include "base/Image.h"
#include "base/Rect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct ZSTD_DCtx_s;

namespace Vonari {

// What became of one grey tile payload.
enum class GreyTileVerdict
{
    Drawn,
    // An encoding other than the four, a tile outside the screen, or a payload that is not
    // exactly one tile of its form.
    Malformed,
    // A difference made against other levels than the screen holds under the tile.
    WrongReference,
};

// A grey client's screen, one level per pixel, drawn by the grey tile payloads and by screen
// copies: 25 one level for the whole tile; 26 a zstd frame of the tile's levels, row by row;
// 27 the CRC-32 of the levels the screen holds under the tile (least significant byte first),
// then a zstd frame made with those levels as its prefix; 28 a one-component JPEG. A payload
// that cannot be drawn leaves the screen as it was. The screen starts black.
class GreyTileDecoder
{
public:
    static constexpr int32_t kSolid = 25;
    static constexpr int32_t kLossless = 26;
    static constexpr int32_t kDelta = 27;
    static constexpr int32_t kJpeg = 28;

    GreyTileDecoder(int32_t width, int32_t height);
    ~GreyTileDecoder();

    GreyTileDecoder(const GreyTileDecoder&) = delete;
    GreyTileDecoder& operator=(const GreyTileDecoder&) = delete;

    GreyTileVerdict drawTile(const Rect& tile, int32_t encoding, std::span<const uint8_t> payload);
    // CopyRect: the screen's levels from (srcX, srcY) to destination, as they were before the
    // copy wherever the two areas overlap. False, and nothing copied, when either area is not
    // inside the screen.
    bool copy(int32_t srcX, int32_t srcY, const Rect& destination);
    // One FramebufferUpdate of copies and grey tiles as the server writes it, which must be
    // used up exactly. Under the product protocol its fields are little-endian and every tile
    // payload follows a U32 length; otherwise they are big-endian and a payload ends where its
    // form does. False at the first rectangle that cannot be drawn, with the reason in failure;
    // the rectangles before it stay drawn.
    bool drawUpdate(std::span<const uint8_t> message, bool productProtocol);

    int32_t width() const { return screenWidth; }
    int32_t height() const { return screenHeight; }
    uint8_t level(int32_t x, int32_t y) const
    {
        return screen[size_t(y) * size_t(screenWidth) + size_t(x)];
    }
    // The area's levels, row by row; the area lies inside the screen.
    std::vector<uint8_t> levelsOf(const Rect& area) const;
    // How many tiles of an encoding (25 to 28) were drawn.
    int drawn(int32_t encoding) const { return tally[size_t(encoding - kSolid)]; }

    std::string failure; // why the last drawUpdate stopped

private:
    struct FreeContext
    {
        void operator()(ZSTD_DCtx_s* context) const;
    };

    // The tile's levels into room (its area), or the verdict against them.
    GreyTileVerdict decodeTile(const Rect& tile, int32_t encoding,
                               std::span<const uint8_t> payload, std::vector<uint8_t>& room);
    bool unpackZstd(std::span<const uint8_t> frame, const std::vector<uint8_t>* prefix,
                    std::vector<uint8_t>& room);

    int32_t screenWidth;
    int32_t screenHeight;
    std::vector<uint8_t> screen;
    std::vector<uint8_t> reference;
    std::vector<uint8_t> decoded;
    std::array<int, 4> tally{};
    std::unique_ptr<ZSTD_DCtx_s, FreeContext> context;
};

// The levels a grey client is meant to show for area of a frame-format picture, row by row:
// (77 R + 150 G + 29 B) >> 8.
std::vector<uint8_t> frameLevels(const Image& frame, const Rect& area);

// Peak signal-to-noise ratio in dB of levels against wanted (the same count); 99 when equal.
double levelPsnr(std::span<const uint8_t> levels, std::span<const uint8_t> wanted);

} // namespace Vonari
