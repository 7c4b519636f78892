// The encoders on pictures of the input's choosing. Each picture, in a client pixel format of the
// input's choosing, goes out through Raw, CoRRE, Hextile, Zlib, ZlibHex and ZRLE, and what a
// client decodes from each must be the picture, in every colour bit; the picture is made in the
// client format, so that these encoders send its pixels untranslated. The same blocks in the
// captured frames' format go out through the encoders that convert pixels themselves: every JPG
// rectangle must be a JPEG of its size, and every grey tile must draw on a grey client's screen,
// which must then hold the levels the encoder believes it holds.
//
// The input:
//   byte 0      control: bit 0, the writer is little-endian, as for the product's own client;
//               bits 1-2, the side of the picture's blocks less one; bit 3, blocks of noise
//               rather than of the palette's colours
//   bytes 1-2   the picture's width less one (mod 144) and height less one (mod 72)
//   byte 3      the client format: an index into the named formats below, or past them a
//               format of the next 7 bytes (bits per pixel as 8 << (byte & 3), big-endian when
//               bit 2 is set; the widths of red, green and blue; their shifts), refused as a
//               session refuses it when it is not one a client may ask for
//   then        a palette: a count byte (1 + count % 48) and 4 bytes per colour, the pixel
//               value lowest byte first
//   then        4 bytes: a second rectangle, its left, top, right and bottom in the picture
//   then        one byte per block, in rows: the block's colour from the palette, or, for
//               noise, the seed of its pixels; past the input's end every block is colour 0

#include "FuzzInput.h"

#include "support/GreyTileDecoder.h"
#include "support/InflateStream.h"
#include "support/JpegDecoder.h"
#include "support/RecordingBuffer.h"
#include "support/ZlibHexDecoder.h"
#include "support/ZrleDecoder.h"

#include "base/Clock.h"
#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"
#include "encoders/CorreEncoder.h"
#include "encoders/Encoder.h"
#include "encoders/EncoderSettings.h"
#include "encoders/GrayEncoder.h"
#include "encoders/JPGEncoder.h"
#include "encoders/HextileEncoder.h"
#include "encoders/RawEncoder.h"
#include "encoders/ZRLEEncoder.h"
#include "encoders/ZlibEncoder.h"
#include "encoders/ZlibHexEncoder.h"
#include "links/ILink.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kMostWidth = 144; // past a CoRRE piece and two ZRLE tiles
constexpr int32_t kMostHeight = 72;
constexpr int32_t kJpegQuality = 77;

constexpr PixelFormat kNamedFormats[] = {
    kFrameFormat,
    {32, 24, 1, 1, 255, 255, 255, 0, 8, 16, {}},  // RGBX, big-endian
    {32, 24, 0, 1, 255, 255, 255, 24, 16, 8, {}}, // colour in the top three bytes
    {24, 24, 0, 1, 255, 255, 255, 0, 8, 16, {}},
    {24, 24, 1, 1, 255, 255, 255, 16, 8, 0, {}},
    {16, 16, 0, 1, 31, 63, 31, 11, 5, 0, {}},
    {16, 16, 1, 1, 31, 63, 31, 11, 5, 0, {}},
    {16, 15, 1, 1, 31, 31, 31, 10, 5, 0, {}},
    {8, 8, 0, 1, 7, 7, 3, 0, 3, 6, {}},
    {8, 6, 0, 1, 3, 3, 3, 4, 2, 0, {}},
    {8, 8, 0, 1, 255, 0, 0, 0, 0, 0, {}}, // grey
};

[[noreturn]] void fail(const char* encoder, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", encoder, what);
    std::abort();
}

PixelFormat formatOf(FuzzInput& input, bool& usable)
{
    const uint8_t choice = input.take();
    usable = true;
    if (choice < std::size(kNamedFormats))
        return kNamedFormats[choice];
    PixelFormat format;
    const uint8_t layout = input.take();
    format.bpp = uint8_t(8 << (layout & 3));
    format.depth = format.bpp;
    format.bigEndian = (layout & 4) != 0;
    uint16_t* const maxima[] = {&format.redMax, &format.greenMax, &format.blueMax};
    for (uint16_t* max : maxima)
        *max = uint16_t((1u << (input.take() % 17)) - 1);
    format.redShift = input.take();
    format.greenShift = input.take();
    format.blueShift = input.take();
    usable = isValidClientFormat(format);
    return format;
}

// A picture in the client format of blocks, each of one palette colour or of noise.
Image pictureOf(FuzzInput& input, uint8_t control, const PixelFormat& format, int32_t width,
                int32_t height, const std::vector<uint32_t>& palette, const Rect& second,
                std::vector<Rect>& rects)
{
    const int32_t side = 1 + ((control >> 1) & 3);
    const bool noise = (control & 8) != 0;
    Image picture;
    picture.allocate(width, height, format);
    const size_t pixel = size_t(picture.bytesPerPixel());
    for (int32_t top = 0; top < height; top += side) {
        for (int32_t left = 0; left < width; left += side) {
            const uint8_t pick = input.take();
            uint32_t state = pick * 2654435761u + 1;
            for (int32_t y = top; y < std::min(height, top + side); ++y) {
                for (int32_t x = left; x < std::min(width, left + side); ++x) {
                    state = state * 1664525u + 1013904223u;
                    const uint32_t colour = noise ? state : palette[pick % palette.size()];
                    std::memcpy(picture.data() + picture.stride() * size_t(y) + size_t(x) * pixel,
                                &colour, pixel);
                }
            }
        }
    }
    rects = {Rect{0, 0, height, width}};
    if (!second.isEmpty())
        rects.push_back(second);
    return picture;
}

// The client's end of one encoding: draws each piece's payload into its framebuffer.
class PieceDecoder
{
public:
    PieceDecoder(int32_t encoding, int byteOrder) : encoding(encoding), byteOrder(byteOrder) {}

    bool decode(std::span<const uint8_t> payload, const Rect& piece, Image& frame)
    {
        switch (encoding) {
        case RawEncoder::kEncoding:
            return drawRows(payload, piece, frame);
        case CorreEncoder::kEncoding:
            return decodeCorre(payload, piece, frame);
        case HextileEncoder::kEncoding:
        case ZlibHexEncoder::kEncoding:
            return zlibHex.decode(payload, piece, frame);
        case ZlibEncoder::kEncoding:
            return decodeZlib(payload, piece, frame);
        case ZRLEEncoder::kEncoding:
            return zrle.decode(payload, piece, frame);
        }
        return false;
    }

private:
    uint32_t count(std::span<const uint8_t> field) const
    {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | field[byteOrder == ILink::BigEndian ? i : 3 - i];
        return value;
    }

    static bool drawRows(std::span<const uint8_t> rows, const Rect& piece, Image& frame)
    {
        const size_t pixel = size_t(frame.bytesPerPixel());
        const size_t row = size_t(piece.width()) * pixel;
        if (rows.size() != row * size_t(piece.height()))
            return false;
        for (int32_t y = piece.top; y < piece.bottom; ++y)
            std::memcpy(frame.data() + frame.stride() * size_t(y) + size_t(piece.left) * pixel,
                        rows.data() + row * size_t(y - piece.top), row);
        return true;
    }

    static void fill(Image& frame, const Rect& area, const uint8_t* colour)
    {
        const size_t pixel = size_t(frame.bytesPerPixel());
        for (int32_t y = area.top; y < area.bottom; ++y) {
            for (int32_t x = area.left; x < area.right; ++x)
                std::memcpy(frame.data() + frame.stride() * size_t(y) + size_t(x) * pixel,
                            colour, pixel);
        }
    }

    bool decodeCorre(std::span<const uint8_t> payload, const Rect& piece, Image& frame) const
    {
        const size_t pixel = size_t(frame.bytesPerPixel());
        if (payload.size() < 4 + pixel || piece.width() > 255 || piece.height() > 255)
            return false;
        const uint32_t subrects = count(payload.first(4));
        if ((payload.size() - 4 - pixel) != size_t(subrects) * (pixel + 4))
            return false;
        fill(frame, piece, payload.data() + 4);
        for (const uint8_t* at = payload.data() + 4 + pixel; at != payload.data() + payload.size();
             at += pixel + 4) {
            const uint8_t* place = at + pixel;
            const Rect area{piece.top + place[1], piece.left + place[0],
                            piece.top + place[1] + place[3], piece.left + place[0] + place[2]};
            if (!piece.contains(area))
                return false;
            fill(frame, area, at);
        }
        return true;
    }

    bool decodeZlib(std::span<const uint8_t> payload, const Rect& piece, Image& frame)
    {
        if (payload.size() < 4 || count(payload.first(4)) != payload.size() - 4)
            return false;
        inflated.resize(size_t(piece.area()) * size_t(frame.bytesPerPixel()) + 1);
        size_t produced = 0;
        if (!zlib.inflateInto(payload.subspan(4), inflated, produced))
            return false;
        return drawRows(std::span<const uint8_t>(inflated).first(produced), piece, frame);
    }

    const int32_t encoding;
    const int byteOrder;
    ZlibHexDecoder zlibHex{byteOrder};
    ZrleDecoder zrle{byteOrder};
    InflateStream zlib;
    std::vector<uint8_t> inflated;
};

// Every encoder's framebuffer after the rectangles, in the client format.
Image sendThrough(std::unique_ptr<Encoder> encoder, RecordingBuffer& buffer, int byteOrder,
                  const Image& picture, const std::vector<Rect>& rects, const char* name)
{
    Image shown;
    shown.allocate(picture.width, picture.height, encoder->clientFormat);
    std::memset(shown.data(), 0, shown.byteCount());
    PieceDecoder decoder(encoder->encodingType(), byteOrder);
    std::vector<Rect> pieces;
    for (const Rect& rect : rects) {
        pieces.clear();
        encoder->splitRect(rect, pieces);
        for (const Rect& piece : pieces) {
            if (!encoder->encode(piece, &picture))
                fail(name, "refused a piece");
            if (!decoder.decode(buffer.take(), piece, shown))
                fail(name, "wrote a piece its client cannot decode");
        }
    }
    return shown;
}

// The colour bits of one stored pixel, byte by byte: 16- and 32-bit pixels in the format's
// byte order, 24-bit ones lowest byte first.
std::array<uint8_t, 4> colourByteMask(const PixelFormat& format)
{
    const auto field = [](uint16_t max, uint8_t shift) {
        return shift < 32 ? uint32_t(max) << shift : 0u;
    };
    const uint32_t bits = field(format.redMax, format.redShift)
        | field(format.greenMax, format.greenShift) | field(format.blueMax, format.blueShift);
    const int size = format.bpp / 8;
    const bool reversed = format.bigEndian != 0 && size != 3;
    std::array<uint8_t, 4> mask{};
    for (int i = 0; i < size; ++i)
        mask[size_t(reversed ? size - 1 - i : i)] = uint8_t(bits >> (8 * i));
    return mask;
}

void expectSameColours(const Image& shown, const Image& picture, const char* name)
{
    const std::array<uint8_t, 4> mask = colourByteMask(picture.format);
    const size_t pixel = size_t(picture.bytesPerPixel());
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* a = shown.data() + shown.stride() * size_t(y);
        const uint8_t* b = picture.data() + picture.stride() * size_t(y);
        for (size_t i = 0; i < size_t(picture.width) * pixel; ++i) {
            if (((a[i] ^ b[i]) & mask[i % pixel]) != 0)
                fail(name, "decodes to other colours than the picture's");
        }
    }
}

template <typename Kind>
std::unique_ptr<Encoder> make(IBuffer* buffer, const PixelFormat& format)
{
    return std::make_unique<Kind>(buffer, format, nullptr);
}

struct Coder
{
    const char* name;
    std::unique_ptr<Encoder> (*make)(IBuffer*, const PixelFormat&);
};

constexpr Coder kLossless[] = {
    {"Raw", make<RawEncoder>},         {"CoRRE", make<CorreEncoder>},
    {"Hextile", make<HextileEncoder>}, {"Zlib", make<ZlibEncoder>},
    {"ZlibHex", make<ZlibHexEncoder>}, {"ZRLE", make<ZRLEEncoder>},
};

// Every JPG rectangle: a JPEG stream of the piece's size, after its length in the product's own
// protocol.
void sendThroughJpg(const PixelFormat& format, bool productProtocol, const Image& frame,
                    const std::vector<Rect>& rects)
{
    RecordingBuffer buffer(productProtocol ? ILink::LittleEndian : ILink::BigEndian);
    JPGEncoder encoder(&buffer, format, nullptr, kJpegQuality, EncoderSettings{},
                       productProtocol);
    std::vector<Rect> pieces;
    for (const Rect& rect : rects) {
        pieces.clear();
        encoder.splitRect(rect, pieces);
        for (const Rect& piece : pieces) {
            if (!encoder.encode(piece, &frame))
                fail("JPG", "refused a piece");
            const std::vector<uint8_t> payload = buffer.take();
            std::span<const uint8_t> stream = payload;
            if (productProtocol) {
                if (stream.size() < 4)
                    fail("JPG", "wrote no length");
                stream = stream.subspan(4);
            }
            const DecodedJpeg decoded = decodeJpeg(stream.data(), stream.size());
            if (!decoded.ok || decoded.width != piece.width() || decoded.height != piece.height())
                fail("JPG", "wrote a piece that is no JPEG of its size");
        }
    }
}

// Every grey tile draws on a grey client's screen, which then holds every level the encoder's
// model says it holds.
void sendThroughGray(const PixelFormat& format, const Image& frame, const std::vector<Rect>& rects)
{
    RecordingBuffer buffer;
    GrayEncoder encoder(&buffer, format, nullptr, kJpegQuality, EncoderSettings{},
                        Clock::steady());
    GreyTileDecoder client(frame.width, frame.height);
    std::vector<Rect> tiles;
    std::vector<Encoder::TilePayload> payloads;
    for (const Rect& rect : rects) {
        tiles.clear();
        encoder.splitRect(rect, tiles);
        payloads.clear();
        if (!encoder.encodeTileSet(tiles, &frame, payloads) || payloads.size() != tiles.size())
            fail("Gray", "refused a tile set");
        for (size_t i = 0; i < tiles.size(); ++i) {
            if (client.drawTile(tiles[i], payloads[i].encoding, payloads[i].bytes)
                != GreyTileVerdict::Drawn)
                fail("Gray", "wrote a tile its client cannot draw");
        }
    }
    const GrayModel& model = encoder.clientModel();
    for (int32_t y = 0; y < model.height; ++y) {
        for (int32_t x = 0; x < model.width; ++x) {
            const size_t at = size_t(y) * size_t(model.width) + size_t(x);
            if (model.known[at] != 0 && model.plane[at] != client.level(x, y))
                fail("Gray", "believes its client holds other levels than it does");
        }
    }
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    FuzzInput input({data, size});
    const uint8_t control = input.take();
    const int byteOrder = (control & 1) != 0 ? ILink::LittleEndian : ILink::BigEndian;
    const int32_t width = 1 + input.take() % kMostWidth;
    const int32_t height = 1 + input.take() % kMostHeight;
    bool usable = false;
    const PixelFormat format = formatOf(input, usable);
    if (!usable)
        return 0;
    std::vector<uint32_t> palette(1 + input.take() % 48);
    for (uint32_t& colour : palette) {
        for (int i = 0; i < 4; ++i)
            colour |= uint32_t(input.take()) << (8 * i);
    }
    const int32_t left = input.take() % width;
    const int32_t top = input.take() % height;
    const int32_t right = std::min<int32_t>(width, left + 1 + input.take());
    const int32_t bottom = std::min<int32_t>(height, top + 1 + input.take());
    std::vector<Rect> rects;
    FuzzInput blocks = input;
    const Image picture = pictureOf(input, control, format, width, height, palette,
                                    Rect{top, left, bottom, right}, rects);
    const Image frame = pictureOf(blocks, control, kFrameFormat, width, height, palette,
                                  Rect{top, left, bottom, right}, rects);

    RecordingBuffer buffer(byteOrder);
    for (const Coder& coder : kLossless) {
        const Image shown = sendThrough(coder.make(&buffer, format), buffer, byteOrder, picture,
                                        rects, coder.name);
        expectSameColours(shown, picture, coder.name);
    }
    sendThroughJpg(format, byteOrder == ILink::LittleEndian, frame, rects);
    sendThroughGray(format, frame, rects);
    return 0;
}
