/*
 * Turns update messages into a screen of one byte per pixel, and offers measures to compare it
 * with the source picture. drawUpdate reads each rectangle's header through Reader and passes it
 * to copy or drawTile. drawTile has decodeTile fill the scratch buffer decoded, and moves it to
 * the screen only after success. Rectangles must be handled in message order, since copies and
 * difference tiles build on the levels drawn before them. The buffers and the zstd context are
 * reused from tile to tile, so one decoder serves one caller at a time.
 */
#include "support/GreyTileDecoder.h"

#include "support/JpegDecoder.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vonari {

namespace {

constexpr int32_t kCopyRect = 1;
constexpr size_t kCrcBytes = 4;
constexpr uint8_t kEndOfImage[] = {0xFF, 0xD9};

// Fields in the link's byte order, each take checked against the end.
struct Reader
{
    std::span<const uint8_t> bytes;
    bool little;
    size_t at = 0;
    // Stays set once a read fails, so a caller can take several fields and check once; the failed
    // ones read as 0.
    bool overran = false;

    // Builds the value byte by byte, for sizes up to 4. The bytes 01 02 give 0x0201 when little is
    // set and 0x0102 otherwise. A read past the end leaves the position where it was.
    uint32_t take(size_t size)
    {
        if (at + size > bytes.size()) {
            overran = true;
            return 0;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < size; ++i)
            value |= uint32_t(bytes[at + i]) << (8 * (little ? i : size - 1 - i));
        at += size;
        return value;
    }
    std::span<const uint8_t> rest() const { return bytes.subspan(std::min(at, bytes.size())); }
};

// Where a tile payload of the plain protocol ends: its form delimits it. More than rest when it
// does not end there.
size_t payloadLength(int32_t encoding, std::span<const uint8_t> rest)
{
    // One more than what is left, so that the caller's length check turns it down: with 10 bytes
    // left this is 11.
    const size_t beyond = rest.size() + 1;
    switch (encoding) {
    case GreyTileDecoder::kSolid:
        return 1;
    case GreyTileDecoder::kLossless:
    case GreyTileDecoder::kDelta: {
        const size_t skip = encoding == GreyTileDecoder::kDelta ? kCrcBytes : 0;
        if (rest.size() < skip)
            return beyond;
        // Finds the frame's end from its own structure, without decompressing. A difference tile
        // with a 20-byte frame gives 4 + 20 = 24.
        const size_t frame = ZSTD_findFrameCompressedSize(rest.data() + skip, rest.size() - skip);
        return ZSTD_isError(frame) ? beyond : skip + frame;
    }
    case GreyTileDecoder::kJpeg: {
        // Entropy-coded bytes never hold the marker: a 0xFF there is followed by 0x00.
        const auto end = std::search(rest.begin(), rest.end(), std::begin(kEndOfImage),
                                     std::end(kEndOfImage));
        // The marker belongs to the payload: found at offset 100, it gives a length of 102.
        return end == rest.end() ? beyond : size_t(end - rest.begin()) + sizeof(kEndOfImage);
    }
    default:
        return beyond;
    }
}

uint32_t crcOf(const std::vector<uint8_t>& levels)
{
    return uint32_t(crc32(crc32(0, nullptr, 0), levels.data(), uInt(levels.size())));
}

} // namespace

void GreyTileDecoder::FreeContext::operator()(ZSTD_DCtx_s* context) const
{
    ZSTD_freeDCtx(context);
}

GreyTileDecoder::GreyTileDecoder(int32_t width, int32_t height)
    : screenWidth(width)
    , screenHeight(height)
    , screen(size_t(width) * size_t(height), 0)
    , context(ZSTD_createDCtx())
{
}

GreyTileDecoder::~GreyTileDecoder() = default;

// Right and bottom are exclusive, and nothing is checked here: drawTile and copy make sure the
// area is inside the screen before this is reached. On a screen 100 wide, row 2 from left 10
// starts at index 210.
std::vector<uint8_t> GreyTileDecoder::levelsOf(const Rect& area) const
{
    std::vector<uint8_t> levels;
    levels.reserve(size_t(area.area()));
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const uint8_t* row = screen.data() + size_t(y) * size_t(screenWidth);
        levels.insert(levels.end(), row + area.left, row + area.right);
    }
    return levels;
}

// Unpacks one frame that must fill room exactly, so the caller sizes room to the tile beforehand.
// With a prefix, the frame may refer back to those levels, which must stay in place until
// decompression ends.
bool GreyTileDecoder::unpackZstd(std::span<const uint8_t> frame,
                                 const std::vector<uint8_t>* prefix, std::vector<uint8_t>& room)
{
    // The frame has to span the whole payload, so trailing bytes are refused. An error code is a
    // huge size_t and fails the same comparison.
    if (context == nullptr
        || ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size())
        return false;
    // An earlier tile may have failed midway, so the session starts afresh. A prefix holds for the
    // next frame only, so a lossless tile after a difference tile is unpacked without one.
    ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_only);
    if (prefix != nullptr
        && ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), prefix->data(), prefix->size())))
        return false;
    const size_t produced
        = ZSTD_decompressDCtx(context.get(), room.data(), room.size(), frame.data(), frame.size());
    // Too many levels make zstd report an error; too few are caught by the count.
    return !ZSTD_isError(produced) && produced == room.size();
}

GreyTileVerdict GreyTileDecoder::decodeTile(const Rect& tile, int32_t encoding,
                                            std::span<const uint8_t> payload,
                                            std::vector<uint8_t>& room)
{
    // Sets the size that unpackZstd takes both as its output limit and as the count it expects.
    room.assign(size_t(tile.area()), 0);
    switch (encoding) {
    case kSolid:
        if (payload.size() != 1)
            return GreyTileVerdict::Malformed;
        std::fill(room.begin(), room.end(), payload[0]);
        return GreyTileVerdict::Drawn;
    case kLossless:
        return unpackZstd(payload, nullptr, room) ? GreyTileVerdict::Drawn
                                                  : GreyTileVerdict::Malformed;
    case kDelta: {
        if (payload.size() < kCrcBytes)
            return GreyTileVerdict::Malformed;
        uint32_t crc = 0;
        // Least significant byte first under either protocol: 78 56 34 12 reads as 0x12345678.
        for (size_t i = 0; i < kCrcBytes; ++i)
            crc |= uint32_t(payload[i]) << (8 * i);
        reference = levelsOf(tile);
        // Compared before unpacking, because a frame made against other levels could not be
        // restored from these. A mismatch is therefore reported even if the frame itself is
        // damaged.
        if (crc != crcOf(reference))
            return GreyTileVerdict::WrongReference;
        return unpackZstd(payload.subspan(kCrcBytes), &reference, room)
            ? GreyTileVerdict::Drawn
            : GreyTileVerdict::Malformed;
    }
    case kJpeg: {
        const DecodedJpeg jpeg = decodeJpeg(payload.data(), payload.size());
        // The size must match the tile, as drawTile copies rows of the tile's width out of this
        // buffer.
        if (!jpeg.ok || jpeg.components != 1 || jpeg.width != tile.width()
            || jpeg.height != tile.height())
            return GreyTileVerdict::Malformed;
        room = jpeg.samples;
        return GreyTileVerdict::Drawn;
    }
    default:
        return GreyTileVerdict::Malformed;
    }
}

GreyTileVerdict GreyTileDecoder::drawTile(const Rect& tile, int32_t encoding,
                                          std::span<const uint8_t> payload)
{
    // Rect takes top, left, bottom, right, hence height before width. This check keeps levelsOf
    // and the row copies below within the screen.
    if (tile.isEmpty() || !Rect{0, 0, screenHeight, screenWidth}.contains(tile))
        return GreyTileVerdict::Malformed;
    const GreyTileVerdict verdict = decodeTile(tile, encoding, payload, decoded);
    if (verdict != GreyTileVerdict::Drawn)
        return verdict;
    const size_t rowBytes = size_t(tile.width());
    for (int32_t y = tile.top; y < tile.bottom; ++y)
        std::memcpy(screen.data() + size_t(y) * size_t(screenWidth) + size_t(tile.left),
                    decoded.data() + size_t(y - tile.top) * rowBytes, rowBytes);
    // Encodings 25 to 28 map to 0 to 3. Others never get here, since decodeTile calls them
    // malformed.
    ++tally[size_t(encoding - kSolid)];
    return verdict;
}

bool GreyTileDecoder::copy(int32_t srcX, int32_t srcY, const Rect& destination)
{
    const Rect whole{0, 0, screenHeight, screenWidth};
    const Rect source{srcY, srcX, srcY + destination.height(), srcX + destination.width()};
    if (destination.isEmpty() || !whole.contains(destination) || !whole.contains(source))
        return false;
    // Lifted out whole before anything is written: moving an area down by one row in place would
    // read rows already overwritten.
    const std::vector<uint8_t> moved = levelsOf(source);
    const size_t rowBytes = size_t(destination.width());
    for (int32_t y = destination.top; y < destination.bottom; ++y)
        std::memcpy(screen.data() + size_t(y) * size_t(screenWidth) + size_t(destination.left),
                    moved.data() + size_t(y - destination.top) * rowBytes, rowBytes);
    return true;
}

bool GreyTileDecoder::drawUpdate(std::span<const uint8_t> message, bool productProtocol)
{
    failure.clear();
    Reader in{message, productProtocol};
    if (in.take(1) != 0) {
        failure = "not a FramebufferUpdate";
        return false;
    }
    // Steps over one byte whose value is not looked at.
    in.take(1);
    const uint32_t count = in.take(2);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t x = int32_t(in.take(2));
        const int32_t y = int32_t(in.take(2));
        const int32_t w = int32_t(in.take(2));
        const int32_t h = int32_t(in.take(2));
        const int32_t encoding = int32_t(in.take(4));
        // Each field is at most 65535, so the sums reach 131070 at most and cannot overflow.
        const Rect rect{y, x, y + h, x + w};
        const std::string where = "rectangle " + std::to_string(i) + " (" + std::to_string(x)
            + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h)
            + ", encoding " + std::to_string(encoding) + ")";
        if (encoding == kCopyRect) {
            const int32_t srcX = int32_t(in.take(2));
            const int32_t srcY = int32_t(in.take(2));
            if (in.overran || !copy(srcX, srcY, rect)) {
                failure = where + ": a copy outside the screen";
                return false;
            }
            // A copy is just its two source fields; it has no length field even under the product
            // protocol.
            continue;
        }
        const size_t length
            = productProtocol ? size_t(in.take(4)) : payloadLength(encoding, in.rest());
        // Catches a cut-off header, a length larger than what is left, and payloadLength's answer
        // for a form without an end or an unknown encoding. first(length) below relies on it.
        if (in.overran || length > in.rest().size()) {
            failure = where + ": the update ends early";
            return false;
        }
        const GreyTileVerdict verdict = drawTile(rect, encoding, in.rest().first(length));
        in.at += length;
        if (verdict != GreyTileVerdict::Drawn) {
            failure = where + (verdict == GreyTileVerdict::WrongReference
                                   ? ": a difference against levels the screen does not hold"
                                   : ": a malformed tile");
            return false;
        }
    }
    // Also catches a message cut within its first four bytes: the count then reads as 0, the loop
    // is skipped, and overran is what gives it away.
    if (in.overran || in.at != message.size()) {
        failure = in.overran ? "the update ends early" : "bytes after the last rectangle";
        return false;
    }
    return true;
}

std::vector<uint8_t> frameLevels(const Image& frame, const Rect& area)
{
    std::vector<uint8_t> levels;
    levels.reserve(size_t(area.area()));
    for (int32_t y = area.top; y < area.bottom; ++y) {
        // Pixels are four bytes, blue first, and rows lie stride bytes apart, which can be more
        // than the width needs. The area must lie inside the frame.
        const uint8_t* p = frame.data() + size_t(y) * frame.stride() + size_t(area.left) * 4;
        // The weights add up to 256, so white stays 255. Pure red gives 77 * 255 = 19635, which
        // shifted by 8 is 76.
        for (int32_t x = area.left; x < area.right; ++x, p += 4)
            levels.push_back(uint8_t((77 * p[2] + 150 * p[1] + 29 * p[0]) >> 8));
    }
    return levels;
}

double levelPsnr(std::span<const uint8_t> levels, std::span<const uint8_t> wanted)
{
    double squares = 0;
    // Walks by the length of levels, so wanted must hold at least as many.
    for (size_t i = 0; i < levels.size(); ++i) {
        const double d = double(levels[i]) - double(wanted[i]);
        squares += d * d;
    }
    // Equal input would divide by zero below; empty input also ends here.
    if (squares == 0)
        return 99;
    // Four levels each off by 5 give squares of 100, so 65025 * 4 / 100 = 2601, or about 34.2 dB.
    return 10 * std::log10(255.0 * 255.0 * double(levels.size()) / squares);
}

} // namespace Vonari
