#include "encoders/KernelBodies.h"

#include "encoders/ChannelFields.h"
#include "encoders/ColorSIMD.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace Vonari::scalar {

namespace {

// Three bytes out of B, G, R: the frame bytes to take, in output order, and how far to shift.
template <int First, int Second, int Third, int Drop>
void packThreeBytes(const uint8_t* src, uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; ++i, src += 4, dst += 3) {
        dst[0] = uint8_t(src[First] >> Drop);
        dst[1] = uint8_t(src[Second] >> Drop);
        dst[2] = uint8_t(src[Third] >> Drop);
    }
}

// 16-bit true colour with 5 bits of red and blue, low byte first.
template <int GreenBits>
void packSixteen(const uint8_t* src, uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; ++i, src += 4, dst += 2) {
        const unsigned value = unsigned(src[2] >> 3) << (5 + GreenBits)
            | unsigned(src[1] >> (8 - GreenBits)) << 5 | unsigned(src[0] >> 3);
        dst[0] = uint8_t(value);
        dst[1] = uint8_t(value >> 8);
    }
}

// The nearest step of a frame byte in a 16-bit format's channel, at its shift.
inline uint32_t roundedField(uint8_t level, const ChannelField& f)
{
    return placeField((level * f.max + 127) / 255, f.shift);
}

// Two bytes a pixel, byte lowByte the low one, from valueOf of each frame pixel.
template <typename ValueOf>
void packSixteenBy(const uint8_t* src, uint8_t* dst, size_t n, size_t lowByte,
                   const ValueOf& valueOf)
{
    for (size_t i = 0; i < n; ++i, src += 4, dst += 2) {
        const uint32_t value = valueOf(src);
        dst[lowByte] = uint8_t(value);
        dst[1 - lowByte] = uint8_t(value >> 8);
    }
}

// Below this many pixels, building packRounded16's tables costs more than they save.
constexpr size_t kRoundedTableRun = 256;

// Each channel's roundedField for all 256 frame bytes, cut to the two bytes a pixel keeps.
class RoundedTables
{
public:
    explicit RoundedTables(const std::array<ChannelField, 3>& fields)
    {
        for (size_t c = 0; c < 3; ++c) {
            m_frameByte[c] = fields[c].frameByte;
            for (unsigned level = 0; level < 256; ++level)
                m_placed[c][level] = uint16_t(roundedField(uint8_t(level), fields[c]));
        }
    }

    unsigned pixel(const uint8_t* src) const
    {
        return unsigned(m_placed[0][src[m_frameByte[0]]]) | m_placed[1][src[m_frameByte[1]]]
            | m_placed[2][src[m_frameByte[2]]];
    }

private:
    uint16_t m_placed[3][256];
    int m_frameByte[3];
};

template <typename Word>
inline Word loadWord(const uint8_t* p)
{
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

template <typename Word>
inline void storeWord(uint8_t* p, Word word)
{
    std::memcpy(p, &word, sizeof word);
}

// Which way the bytes of a pixel move within its word: not at all, all one way, or either.
enum class Direction { None, Left, Right, Both };

// A rearrangement of the bytes of each pixel, for 32-bit pixels read as little-endian words:
// for each distance a byte moves, the shifts that move it (one of them 0) and the mask of the
// bytes that land there. Three channels move by at most three distances.
struct WholeByteMoves
{
    int count = 0;
    int left[3] = {};
    int right[3] = {};
    uint64_t kept[3] = {};

    // The first Count moves, Count at least count; Only names the one direction that a lone
    // move takes (Direction::Both for any), so that it costs one shift or none.
    template <int Count, Direction Only = Direction::Both>
    uint64_t apply(uint64_t pixels) const
    {
        if constexpr (Only == Direction::None)
            return pixels & kept[0];
        else if constexpr (Only == Direction::Left)
            return (pixels << left[0]) & kept[0];
        else if constexpr (Only == Direction::Right)
            return (pixels >> right[0]) & kept[0];
        uint64_t moved = 0;
        for (int m = 0; m < Count; ++m)
            moved |= ((pixels << left[m]) >> right[m]) & kept[m];
        return moved;
    }

    // The direction of the first move.
    Direction direction() const
    {
        return left[0] != 0 ? Direction::Left : right[0] != 0 ? Direction::Right : Direction::None;
    }
};

inline WholeByteMoves wholeByteMoves(const std::array<int8_t, 4>& sources)
{
    WholeByteMoves moves;
    int distances[3] = {};
    for (int b = 0; b < 4; ++b) {
        if (sources[size_t(b)] < 0)
            continue;
        const int distance = b - sources[size_t(b)];
        int m = 0;
        while (m < moves.count && distances[m] != distance)
            ++m;
        if (m == moves.count) {
            distances[moves.count++] = distance;
            moves.left[m] = std::max(8 * distance, 0);
            moves.right[m] = std::max(-8 * distance, 0);
        }
        // The byte's place in both pixels of a 64-bit word.
        moves.kept[m] |= uint64_t(0xFF) << (8 * b) | uint64_t(0xFF) << (8 * b + 32);
    }
    return moves;
}

// The bytes of each of two 32-bit pixels in reverse order.
inline uint64_t reverseEachPixel(uint64_t pixels)
{
    return std::rotl(__builtin_bswap64(pixels), 32);
}

// Each output byte comes from a byte of the same pixel, so the pixel moves as a word: two
// pixels a 64-bit word, no bit crossing from one pixel into the other. Reversed: the moves
// apply to each pixel with its bytes reversed.
template <int Count, bool Reversed, Direction Only = Direction::Both>
void moveWholeBytes(const uint8_t* src, uint8_t* dst, size_t n, const WholeByteMoves& moves)
{
    const auto moved = [&moves](uint64_t pixels) {
        return moves.apply<Count, Only>(Reversed ? reverseEachPixel(pixels) : pixels);
    };
    size_t i = 0;
    for (; i + 2 <= n; i += 2, src += 8, dst += 8)
        storeWord(dst, moved(loadWord<uint64_t>(src)));
    // A lone last pixel as the low half of a word.
    if (i < n)
        storeWord(dst, uint32_t(moved(loadWord<uint32_t>(src))));
}

// All bytes moved by one distance, by the one shift it takes.
template <bool Reversed>
void moveOneDistance(const uint8_t* src, uint8_t* dst, size_t n, const WholeByteMoves& moves)
{
    switch (moves.direction()) {
    case Direction::None:
        moveWholeBytes<1, Reversed, Direction::None>(src, dst, n, moves);
        break;
    case Direction::Left:
        moveWholeBytes<1, Reversed, Direction::Left>(src, dst, n, moves);
        break;
    default:
        moveWholeBytes<1, Reversed, Direction::Right>(src, dst, n, moves);
        break;
    }
}

} // namespace

void packRgb24(const uint8_t* src, uint8_t* dst, size_t n)
{
    packThreeBytes<2, 1, 0, 0>(src, dst, n);
}

void packBgr24(const uint8_t* src, uint8_t* dst, size_t n)
{
    packThreeBytes<0, 1, 2, 0>(src, dst, n);
}

void packRgb666(const uint8_t* src, uint8_t* dst, size_t n)
{
    packThreeBytes<2, 1, 0, 2>(src, dst, n);
}

void swapRedBlue(const uint8_t* src, uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; ++i, src += 4, dst += 4) {
        const uint8_t blue = src[0];
        const uint8_t green = src[1];
        const uint8_t red = src[2];
        const uint8_t fourth = src[3];
        dst[0] = red;
        dst[1] = green;
        dst[2] = blue;
        dst[3] = fourth;
    }
}

void pack565(const uint8_t* src, uint8_t* dst, size_t n)
{
    packSixteen<6>(src, dst, n);
}

void pack555(const uint8_t* src, uint8_t* dst, size_t n)
{
    packSixteen<5>(src, dst, n);
}

void packWholeBytes32(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    // Most formats keep the frame's channel order, or reverse it, and so move every channel
    // by one distance from the pixel as it is or reversed.
    const std::array<int8_t, 4> sources = wholeByteSources(format);
    std::array<int8_t, 4> reversedSources = sources;
    for (int8_t& source : reversedSources)
        if (source >= 0)
            source = int8_t(3 - source);
    const WholeByteMoves moves = wholeByteMoves(sources);
    const WholeByteMoves reversedMoves = wholeByteMoves(reversedSources);
    if (moves.count == 1)
        moveOneDistance<false>(src, dst, n, moves);
    else if (reversedMoves.count == 1)
        moveOneDistance<true>(src, dst, n, reversedMoves);
    else
        moveWholeBytes<3, false>(src, dst, n, moves);
}

void packRounded16(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    const auto fields = channelFields(format);
    const size_t lowByte = format.bigEndian != 0 ? 1 : 0;
    // Long runs look each channel up in a table of its 256 placed results, built per call.
    if (n >= kRoundedTableRun) {
        const RoundedTables tables(fields);
        packSixteenBy(src, dst, n, lowByte,
                      [&](const uint8_t* pixel) { return tables.pixel(pixel); });
        return;
    }
    packSixteenBy(src, dst, n, lowByte, [&](const uint8_t* pixel) {
        uint32_t value = 0;
        for (const ChannelField& f : fields)
            value |= roundedField(pixel[f.frameByte], f);
        return value;
    });
}

void packRgb8(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat& format)
{
    const auto fields = channelFields(format);
    for (size_t i = 0; i < n; ++i, src += 4) {
        uint32_t value = 0;
        for (const ChannelField& f : fields)
            value |= placeField(uint32_t(src[f.frameByte] >> (8 - f.bits)), f.shift);
        dst[i] = uint8_t(value);
    }
}

void ditherRgb8(const uint8_t* src, uint8_t* dst, int width, int rows, int left, int top,
                const PixelFormat& format)
{
    const auto fields = channelFields(format);
    // Fewer bits leave wider steps, so the threshold grows to span one step.
    int amplitude[3];
    for (int c = 0; c < 3; ++c)
        amplitude[c] = fields[c].bits < 4 ? 1 << (4 - fields[c].bits) : 1;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* matrixRow = kDitherMatrix[(top + row) & 3];
        for (int x = 0; x < width; ++x, src += 4, ++dst) {
            const int threshold = matrixRow[(left + x) & 3];
            uint32_t value = 0;
            for (int c = 0; c < 3; ++c) {
                const ChannelField& f = fields[c];
                const int level = std::min(src[f.frameByte] + amplitude[c] * threshold, 255);
                value |= placeField(uint32_t(level >> (8 - f.bits)), f.shift);
            }
            *dst = uint8_t(value);
        }
    }
}

void ditherRgb222(const uint8_t* src, uint8_t* dst, int width, int height, int top)
{
    // Two bits a channel give the amplitude 4 of the RGB222 matrix.
    scalar::ditherRgb8(src, dst, width, height, 0, top, kRgb222Format);
}

} // namespace Vonari::scalar
