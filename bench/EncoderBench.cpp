/*
 * Measures how long the encoders take over a frame and how many bytes they produce, for different
 * picture content and client pixel formats. BM_Encode gets its encoder from an EncoderSet and
 * codes one region of a synthetic frame that all its cases share. The two grey benchmarks drive a
 * GrayEncoder directly through encodeGrey. What that encoder produces depends on the model it
 * keeps of the client's picture, so they reset the model before each frame that must be coded from
 * nothing.
 */
#include "base/Clock.h"
#include "base/Image.h"
#include "encoders/CorreEncoder.h"
#include "encoders/EncoderSet.h"
#include "encoders/GrayEncoder.h"
#include "encoders/HextileEncoder.h"
#include "encoders/JpegWorkerPool.h"
#include "encoders/JPGEncoder.h"
#include "encoders/RawEncoder.h"
#include "encoders/TrellJPGEncoder.h"
#include "encoders/ZRLEEncoder.h"
#include "encoders/ZlibEncoder.h"
#include "encoders/ZlibHexEncoder.h"
#include "support/BenchArgs.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/DiscardingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace Vonari;

namespace {

// How encoding 21 is coded.
enum class Jpeg
{
    Plain,           // the JPG encoder at the case's quality
    TrellOneThread,  // TrellJPG, every tile on the session thread
    TrellWorkers,    // TrellJPG on its worker pool
};

// One line per encoder, and per quality or engine for JPEG.
struct EncoderCase
{
    const char* name;
    int32_t encoding;
    int32_t jpegQuality = 0; // 0: the set's own
    Jpeg jpeg = Jpeg::Plain;
};

// Benchmark arguments index these rows. The TrellJPG rows share one encoding number, so the jpeg
// member alone tells them apart: it picks the engine in the settings and then whether the tiles go
// to the workers.
constexpr EncoderCase kEncoders[] = {
    {"Raw", RawEncoder::kEncoding},
    {"CoRRE", CorreEncoder::kEncoding},
    {"Hextile", HextileEncoder::kEncoding},
    {"Zlib", ZlibEncoder::kEncoding},
    {"ZlibHex", ZlibHexEncoder::kEncoding},
    {"ZRLE", ZRLEEncoder::kEncoding},
    {"JPEG q50", JPGEncoder::kEncoding, 50},
    {"JPEG q75", JPGEncoder::kEncoding, 75},
    {"JPEG q90", JPGEncoder::kEncoding, 90},
    {"TrellJPG 1 thread", TrellJPGEncoder::kEncoding, 0, Jpeg::TrellOneThread},
    {"TrellJPG workers", TrellJPGEncoder::kEncoding, 0, Jpeg::TrellWorkers},
};

// The frame is three bands of different content; each can be encoded alone.
struct RegionCase
{
    const char* name;
    Rect rect;
};

// Rounded down; the last band runs to kFrameHeight, so it takes any rows left over.
constexpr int32_t kBand = kFrameHeight / 3;

// The client formats the encoders write: the frame's own, and one every pixel is translated to.
struct FormatCase
{
    const char* name;
    PixelFormat format;
};

constexpr FormatCase kFormats[] = {
    {"32bpp", kFrameFormat},
    {"16bpp565", kRgb565},
};

// Rectangles are top, left, bottom, right, with the bottom and right edges excluded. The bands
// must match the row limits in frame(), or a label would name the wrong content. BM_GreyNoise
// takes row 0 as the whole frame, so that row stays first.
constexpr RegionCase kRegions[] = {
    {"whole frame", {0, 0, kFrameHeight, kFrameWidth}},
    {"busy pattern", {0, 0, kBand, kFrameWidth}},
    {"UI with text", {kBand, 0, 2 * kBand, kFrameWidth}},
    {"photo", {2 * kBand, 0, kFrameHeight, kFrameWidth}},
};

// Stores 0xRRGGBB as blue, green, red and a zero byte: 0x1F4E79 becomes 79 4E 1F 00. The image
// must have four bytes per pixel, and x and y must lie inside it.
void put(Image& image, int32_t x, int32_t y, uint32_t rgb)
{
    uint8_t* p = image.data() + image.stride() * size_t(y) + size_t(x) * 4;
    p[0] = uint8_t(rgb);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb >> 16);
    p[3] = 0;
}

// Checkered cells, colour cells and ramps that change every few pixels.
uint32_t busyPixel(int32_t x, int32_t y)
{
    // Cells are 16 pixels square and their kind repeats along diagonals: 0 is a checkerboard of 2
    // x 2 squares, 1 to 3 are colours, 4 and 5 are ramps. Pixel (40, 20) has 2 + 1 = 3, a colour
    // cell.
    const int32_t cell = (x / 16 + y / 16) % 6;
    if (cell == 0)
        return ((x / 2 + y / 2) % 2) ? 0xFFFFFF : 0x000000;
    // The multiplication carries between channels, which only makes another colour. The low three
    // bits of each product are zero, so x ^ y fills them without a carry: at (40, 20) the product
    // 0x912240 becomes 0x912244.
    if (cell < 4)
        return 0x3060C0u * uint32_t(cell) + uint32_t(x ^ y) % 8;
    return uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x + y) & 0xFF);
}

// Flat windows, title bars and lines of small dark glyphs.
uint32_t uiPixel(int32_t x, int32_t y)
{
    // Windows repeat every 396 x 197 pixels, the first 4 columns and rows of each being the gap.
    const int32_t windowX = x % 396;
    const int32_t windowY = y % 197;
    if (windowX < 4 || windowY < 4)
        return 0x2B2B2B; // gaps between windows
    if (windowY < 28)
        return 0x1F4E79; // title bar
    const int32_t line = (windowY - 28) / 14;
    const int32_t inLine = (windowY - 28) % 14;
    const int32_t glyph = (windowX - 4) / 7;
    // A repeatable hash of the character cell stands in for text. x / 396 varies it between
    // windows side by side; y / 197 is not mixed in, so windows in one column show the same text.
    const uint32_t shape = uint32_t(line * 131 + glyph * 17 + x / 396 * 7) * 2654435761u;
    // A glyph is 5 x 7 pixels in a cell of 7 x 14, and every ninth cell is a space. The range
    // tests must come before the shift: they keep the bit number between 0 and 6 * 4 + 4 = 28,
    // where a row above the glyph would make it negative.
    const bool inked = inLine >= 3 && inLine < 10 && (windowX - 4) % 7 < 5 && glyph % 9 != 8
        && ((shape >> ((inLine - 3) * 4 + (windowX - 4) % 7)) & 1) != 0;
    return inked ? 0x101010 : 0xF3F3F3;
}

// Soft gradients under grain.
uint32_t photoPixel(int32_t x, int32_t y, uint32_t& state)
{
    // One random number serves all three channels, each taking its own four bits. A slice of 0 to
    // 15 less 8 moves the channel by -8 to +7.
    const uint32_t grain = nextRandom(state) >> 8;
    const auto channel = [&](int32_t base, int shift) {
        const int32_t value = base + int32_t((grain >> shift) & 15) - 8;
        return uint32_t(value < 0 ? 0 : value > 255 ? 255 : value);
    };
    return channel(40 + x * 180 / kFrameWidth, 0) << 16
        | channel(60 + y * 120 / kFrameHeight, 4) << 8 | channel(200 - x * 150 / kFrameWidth, 8);
}

const Image& frame()
{
    // Built on the first call and kept for the rest of the run. Callers share it, so one that
    // needs other pixels changes a copy.
    static const Image image = [] {
        Image f;
        f.allocate(kFrameWidth, kFrameHeight, kFrameFormat);
        uint32_t state = 1;
        for (int32_t y = 0; y < kFrameHeight; ++y) {
            for (int32_t x = 0; x < kFrameWidth; ++x) {
                // Only photo rows advance the random state, and they do so in scan order from a
                // fixed seed, so each run gets the same picture.
                const uint32_t rgb = y < kBand ? busyPixel(x, y)
                    : y < 2 * kBand           ? uiPixel(x, y)
                                              : photoPixel(x, y, state);
                put(f, x, y, rgb);
            }
        }
        return f;
    }();
    return image;
}

// A timed pass includes splitting the region as well as coding its pieces. One encoder serves all
// passes of a case, so any state it keeps carries over, and the byte and piece counts reported are
// those of the last pass.
void BM_Encode(benchmark::State& state)
{
    const EncoderCase& encoderCase = kEncoders[state.range(0)];
    const RegionCase& region = kRegions[state.range(1)];
    const FormatCase& format = kFormats[state.range(2)];
    state.SetLabel(std::string(encoderCase.name) + ", " + region.name + ", " + format.name);

    DiscardingBuffer buffer;
    EncoderSet set(&buffer, format.format,
                   EncoderSettings{.trellJpg = encoderCase.jpeg != Jpeg::Plain}, Clock::steady());
    if (encoderCase.jpegQuality > 0)
        set.setJpegQuality(encoderCase.jpegQuality);
    Encoder* encoder = set.select(encoderCase.encoding);
    // Were another encoder handed back, its figures would appear under this case's label.
    if (encoder->encodingType() != encoderCase.encoding) {
        state.SkipWithError("the encoder set does not build this encoding");
        return;
    }
    // The cast gives null for the other encoders, which have no such switch.
    if (auto* trell = dynamic_cast<TrellJPGEncoder*>(encoder))
        trell->setParallel(encoderCase.jpeg == Jpeg::TrellWorkers);
    std::vector<Rect> pieces;
    std::vector<Encoder::TilePayload> payloads;
    int64_t bytesOut = 0;
    const double seconds = secondsPerIteration(state, [&] {
        pieces.clear();
        encoder->splitRect(region.rect, pieces);
        const int64_t before = buffer.totalBytes();
        // Tile-set encoders return their bytes in payloads, so the size is summed there. The
        // others are measured by how far the buffer's running total grows.
        if (encoder->usesTileSet()) {
            encoder->encodeTileSet(pieces, &frame(), payloads);
            bytesOut = 0;
            for (const Encoder::TilePayload& payload : payloads)
                bytesOut += int64_t(payload.bytes.size());
            return;
        }
        for (const Rect& piece : pieces)
            encoder->encode(piece, &frame());
        bytesOut = buffer.totalBytes() - before;
    });
    state.counters["ms/frame"] = seconds * 1e3;
    state.counters["bytes out"] = double(bytesOut);
    state.counters["pieces"] = double(pieces.size());
    // Counts source pixels at four bytes each whatever the client format, so throughput compares
    // between the 32 and 16 bit cases.
    state.SetBytesProcessed(state.iterations() * region.rect.area() * 4);
}

BENCHMARK(BM_Encode)
    ->ArgsProduct({indices(std::size(kEncoders)), indices(std::size(kRegions)),
                   indices(std::size(kFormats))})
    ->ArgNames({"encoder", "region", "format"})
    ->Unit(benchmark::kMillisecond);

// How the grey encoder's tiles are coded: every tile of a frame in one set, on the encoder's
// automatic pool; or one set per tile, which the encoder codes on the calling thread.
struct GreyWorkers
{
    const char* name;
    bool pool;
};

constexpr GreyWorkers kGreyWorkers[] = {
    {"1 worker (one tile per set)", false},
    {"automatic pool", true},
};

// Codes the tiles of one grey frame; the payload bytes.
int64_t encodeGrey(GrayEncoder& encoder, const std::vector<Rect>& tiles, const Image& image,
                   bool pool, std::vector<Rect>& one, std::vector<Encoder::TilePayload>& payloads)
{
    // The sum relies on payloads holding just the latest set's results after each call. The caller
    // keeps one and payloads between frames so that their storage can be reused.
    int64_t bytes = 0;
    const auto code = [&](const std::vector<Rect>& set) {
        encoder.encodeTileSet(set, &image, payloads);
        for (const Encoder::TilePayload& payload : payloads)
            bytes += int64_t(payload.bytes.size());
    };
    if (pool) {
        code(tiles);
        return bytes;
    }
    for (const Rect& tile : tiles) {
        one.assign(1, tile);
        code(one);
    }
    return bytes;
}

// A grey client that knows nothing is sent the region, then the region again with one pixel
// changed in every tile: the second is coded against what the client holds, except in tiles
// that went as JPEG, which the client does not hold exactly.
void BM_GreyFrameThenOnePixelPerTile(benchmark::State& state)
{
    const RegionCase& region = kRegions[state.range(0)];
    const GreyWorkers& workers = kGreyWorkers[state.range(1)];
    state.SetLabel(std::string("Grey tiles, ") + region.name + ", " + workers.name);

    DiscardingBuffer buffer;
    GrayEncoder encoder(&buffer, kGrey8, nullptr, EncoderSet::kDefaultJpegQuality,
                        EncoderSettings{}, Clock::steady());
    std::vector<Rect> tiles;
    encoder.splitRect(region.rect, tiles);
    Image changed = frame();
    for (const Rect& tile : tiles) {
        const int32_t x = tile.left + tile.width() / 2;
        const int32_t y = tile.top + tile.height() / 2;
        const uint8_t* p = changed.data() + changed.stride() * size_t(y) + size_t(x) * 4;
        // The weights add up to 256, so the shift gives a grey of 0 to 255. Bright pixels turn
        // black and dark ones white, a change of at least 128 by this weighting. The title bar's
        // 0x1F4E79 gives 17596 >> 8 = 68 and turns white.
        put(changed, x, y, (77 * p[2] + 150 * p[1] + 29 * p[0]) >> 8 > 127 ? 0x000000 : 0xFFFFFF);
    }
    std::vector<Rect> one;
    std::vector<Encoder::TilePayload> payloads;
    int64_t fullBytes = 0;
    int64_t changedBytes = 0;
    const auto timed = [&](const Image& image, int64_t& bytes) {
        const auto start = BenchClock::now();
        bytes = encodeGrey(encoder, tiles, image, workers.pool, one, payloads);
        benchmark::ClobberMemory();
        return secondsSince(start);
    };
    // The full frame has to be coded before the changed one in each iteration, since it leaves the
    // model that the second is coded against. The reset sits outside timed(), so its cost is not
    // counted.
    const auto totals = timeSideBySide(
        state,
        [&] {
            encoder.resetModel();
            return timed(frame(), fullBytes);
        },
        [&] { return timed(changed, changedBytes); });
    if (!totals)
        return;
    const double iterations = double(state.iterations());
    state.counters["full ms"] = totals->first / iterations * 1e3;
    state.counters["one pixel ms"] = totals->second / iterations * 1e3;
    state.counters["time ratio"] = totals->second / totals->first;
    state.counters["full bytes"] = double(fullBytes);
    state.counters["one pixel bytes"] = double(changedBytes);
    state.counters["byte ratio"] = double(changedBytes) / double(fullBytes);
    state.counters["tiles"] = double(tiles.size());
    // Worked out from the processor's thread count rather than asked of the encoder; a set of one
    // tile stays on the calling thread.
    state.counters["workers"]
        = workers.pool ? double(JpegWorkerPool::automaticThreadCount(
                             std::thread::hardware_concurrency()))
                       : 1;
}

BENCHMARK(BM_GreyFrameThenOnePixelPerTile)
    ->ArgsProduct({indices(std::size(kRegions)), indices(std::size(kGreyWorkers))})
    ->ArgNames({"region", "workers"})
    ->Unit(benchmark::kMillisecond);

// A frame of noise to a grey client that knows nothing: the tiles no form shrinks much.
void BM_GreyNoise(benchmark::State& state)
{
    const GreyWorkers& workers = kGreyWorkers[state.range(0)];
    state.SetLabel(std::string("Grey tiles, noise, ") + workers.name);
    Image noise;
    noise.allocate(kFrameWidth, kFrameHeight, kFrameFormat);
    fillNoise(noise.data(), noise.byteCount(), 3);
    DiscardingBuffer buffer;
    GrayEncoder encoder(&buffer, kGrey8, nullptr, EncoderSet::kDefaultJpegQuality,
                        EncoderSettings{}, Clock::steady());
    std::vector<Rect> tiles;
    encoder.splitRect(kRegions[0].rect, tiles);
    std::vector<Rect> one;
    std::vector<Encoder::TilePayload> payloads;
    int64_t bytesOut = 0;
    const double seconds = secondsPerIteration(state, [&] {
        // Without the reset, every pass after the first would code the noise against a model
        // already holding it. Here the reset is inside the timed body and counts towards ms/frame.
        encoder.resetModel();
        bytesOut = encodeGrey(encoder, tiles, noise, workers.pool, one, payloads);
    });
    state.counters["ms/frame"] = seconds * 1e3;
    state.counters["bytes out"] = double(bytesOut);
    state.counters["tiles"] = double(tiles.size());
}

BENCHMARK(BM_GreyNoise)
    ->ArgsProduct({indices(std::size(kGreyWorkers))})
    ->ArgNames({"workers"})
    ->Unit(benchmark::kMillisecond);

} // namespace
